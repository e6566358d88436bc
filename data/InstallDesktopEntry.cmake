# Run by the install: writes the desktop entry for the prefix being installed to.
# Under /usr and /usr/local the entry names the program as `vexilo`, found on PATH; under
# any other prefix (a per-user ~/.local, /opt/...) its bin/ may not be on the session's
# PATH, so Exec= and TryExec= name the installed program by its absolute path.
# In:  VX_DESKTOP_SOURCE, VX_DESKTOP_STAGE, VX_BINDIR, VX_APPLICATIONS_DIR, and the
#      install's own CMAKE_INSTALL_PREFIX (DESTDIR is added by file(INSTALL)).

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
file(MAKE_DIRECTORY "${VX_DESKTOP_STAGE}")
file(WRITE "${VX_DESKTOP_STAGE}/${name}" "${entry}")
file(INSTALL DESTINATION "${prefix}/${VX_APPLICATIONS_DIR}" TYPE FILE
     FILES "${VX_DESKTOP_STAGE}/${name}")
