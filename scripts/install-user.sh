#!/usr/bin/env bash
# Installs a built Vexilo for one user, into ~/.local (or --prefix DIR), without writing a
# byte into the build folder, which may belong to root (scripts/run.sh builds it as root).
#   bash scripts/install-user.sh [--prefix DIR] [BUILD-FOLDER]
# Everything is first installed into a private temporary folder, then copied beside its
# place under a temporary name; only when every file is there are they renamed into place,
# the program last. A failure on the way leaves the prefix as it was.
set -euo pipefail
prefix=""
build="$(dirname "$0")/../build"
while [ $# -gt 0 ]; do
    case "$1" in
        --prefix) prefix=${2:?--prefix needs a folder}; shift 2 ;;
        --prefix=*) prefix=${1#--prefix=}; shift ;;
        -h|--help) sed -n '2,7p' "$0" | cut -c3-; exit 0 ;;
        *) build=$1; shift ;;
    esac
done
[ -n "$prefix" ] || prefix="${HOME:?HOME is not set: give --prefix}/.local"
case "$prefix" in /*) ;; *) prefix="$PWD/$prefix" ;; esac
prefix=${prefix%/}
build=$(cd "$build" 2>/dev/null && pwd -P) || { echo "install-user: no build folder: $build" >&2; exit 1; }
if [ ! -f "$build/cmake_install.cmake" ] || [ ! -x "$build/vexilo" ] || [ ! -x "$build/vexilo-judge" ]; then
    echo "install-user: $build holds no finished build; build it first (bash scripts/build.sh)" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vexilo-install.XXXXXX")
placed=() made=()
# Takes back every copy and folder made so far, and says so.
give_up() {
    echo "install-user: $1" >&2
    for f in "${placed[@]}"; do rm -f -- "$f"; done
    for ((i = ${#made[@]} - 1; i >= 0; i--)); do rmdir -- "${made[i]}" 2>/dev/null || true; done
    echo "install-user: nothing was installed" >&2
    exit 1
}
trap 'rm -rf -- "$work"' EXIT

# The build's own install script, with its list of installed files kept here instead of
# in the build folder.
cat >"$work/copy.cmake" <<'CMAKE'
file(READ "${build}/cmake_install.cmake" script)
string(REPLACE "file(WRITE \"${build}/\${CMAKE_INSTALL_MANIFEST}\""
                "file(WRITE \"${work}/\${CMAKE_INSTALL_MANIFEST}\"" changed "${script}")
if(changed STREQUAL script)
  message(FATAL_ERROR "the build's install script lists its files elsewhere")
endif()
file(WRITE "${work}/cmake_install.cmake" "${changed}")
CMAKE
cmake -D "build=$build" -D "work=$work" -P "$work/copy.cmake"
if ! DESTDIR="$work/stage" cmake -D "CMAKE_INSTALL_PREFIX=$prefix" -P "$work/cmake_install.cmake" >"$work/log" 2>&1; then
    cat "$work/log" >&2
    echo "install-user: nothing was installed" >&2
    exit 1
fi
staged="$work/stage$prefix"

# Every staged file (the program last), copied beside its place under a temporary name.
mapfile -d '' files < <(cd "$staged" && find . \( -type f -o -type l \) ! -path ./bin/vexilo -print0 | sort -z)
[ -e "$staged/bin/vexilo" ] && files+=(./bin/vexilo)
targets=()
for f in "${files[@]}"; do
    f=${f#./}
    dir=$(dirname "$prefix/$f")
    missing=()
    d=$dir
    while [ ! -e "$d" ]; do missing=("$d" "${missing[@]}"); d=$(dirname "$d"); done
    for d in "${missing[@]}"; do
        mkdir -- "$d" 2>/dev/null || give_up "cannot make the folder $d"
        made+=("$d")
    done
    part="$dir/.$(basename "$f").vexilo-new"
    rm -f -- "$part"
    if ! cp -P --preserve=mode,timestamps -- "$staged/$f" "$part" 2>"$work/err"; then
        rm -f -- "$part"
        give_up "cannot write $part: $(cat "$work/err")"
    fi
    placed+=("$part")
    targets+=("$prefix/$f")
done
# Each rename replaces one file whole; the program comes last.
for i in "${!targets[@]}"; do
    mv -fT -- "${placed[i]}" "${targets[i]}"
done
echo "Vexilo is installed in $prefix (the program: $prefix/bin/vexilo)"
