# Run by the install: writes the desktop entry for the prefix being installed to.
# Under /usr and /usr/local the entry names the program as `vexilo`, found on PATH; under
# any other prefix (a per-user ~/.local, /opt/...) its bin/ may not be on the session's
# PATH, so Exec= and TryExec= name the installed program by its absolute path.
# Nothing is written into the build or source folders (they may belong to someone else):
# the entry goes straight into its folder under a temporary name and is renamed into place.
# In:  VX_DESKTOP_SOURCE, VX_BINDIR, VX_APPLICATIONS_DIR, and the install's own
#      CMAKE_INSTALL_PREFIX and DESTDIR.

set(prefix "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/+$" "" prefix "${prefix}")
file(READ "${VX_DESKTOP_SOURCE}" entry)

if(NOT prefix MATCHES "^/usr(/local)?$")
  if(IS_ABSOLUTE "${VX_BINDIR}")
    set(program "${VX_BINDIR}/vexilo")
  else()
    set(program "${prefix}/${VX_BINDIR}/vexilo")
  endif()
  # Exec= quoting: a path with a reserved character goes in double quotes with ", `, $ and
  # \ escaped; then every backslash is doubled as the entry's string values need, and a
  # percent sign is doubled so it is not read as a field code.
  set(exec "${program}")
  if(exec MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\"" exec "${exec}")
    string(REPLACE "`" "\\`" exec "${exec}")
    string(REPLACE "$" "\\$" exec "${exec}")
    set(exec "\"${exec}\"")
  endif()
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "%" "%%" exec "${exec}")
  string(REPLACE "\\" "\\\\" tryexec "${program}")
  foreach(key Exec TryExec)
    string(REGEX MATCH "\n${key}=[^\n]*" line "${entry}")
    string(TOLOWER "${key}" var)
    string(REPLACE "${line}" "\n${key}=${${var}}" entry "${entry}")
  endforeach()
endif()

get_filename_component(name "${VX_DESKTOP_SOURCE}" NAME)
set(folder "$ENV{DESTDIR}${prefix}/${VX_APPLICATIONS_DIR}")
message(STATUS "Installing: ${folder}/${name}")
file(MAKE_DIRECTORY "${folder}")
string(RANDOM LENGTH 12 suffix)
set(partial "${folder}/.${name}.${suffix}")
file(WRITE "${partial}" "${entry}")
file(CHMOD "${partial}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(RENAME "${partial}" "${folder}/${name}" RESULT failed)
if(failed)
  file(REMOVE "${partial}")
  message(FATAL_ERROR "cannot install ${folder}/${name}: ${failed}")
endif()
# Listed with the rest of the install, as file(INSTALL) lists what it installs.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${folder}/${name}")
