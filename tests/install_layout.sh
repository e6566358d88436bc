#!/usr/bin/env bash
# Installs the build into scratch prefixes and checks that every file lands where the
# program and the desktop look for it: the marker where the program looks for it, the
# desktop entry's Exec= for a system and for a per-user prefix, the manual and the docs.
# Arguments: build folder, bin folder, data folder as seen from bin, data folder.
set -euo pipefail
build=$1 bindir=$2 data_from_bin=$3 datadir=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1" >&2; fail=1; fi; }
exec_of() { grep -E "^$1=" "$2" | head -1 | cut -d= -f2-; }
entry=io.github.vexilo.Vexilo.desktop

# A system prefix, staged as a package is: the entry finds the program on PATH.
DESTDIR="$scratch/stage" cmake --install "$build" --prefix /usr >/dev/null
usr="$scratch/stage/usr"
check "program" '[ -x "$usr/$bindir/vexilo" ]'
check "marker where the program looks" '[ -f "$usr/$bindir/$data_from_bin/installed" ]'
check "system Exec" '[ "$(exec_of Exec "$usr/$datadir/applications/$entry")" = vexilo ]'
check "system TryExec" '[ "$(exec_of TryExec "$usr/$datadir/applications/$entry")" = vexilo ]'
check "manual page" 'gzip -t "$usr/share/man/man1/vexilo.1.gz"'
check "changelog" 'zcat "$usr/share/doc/vexilo/changelog.gz" | head -1 | grep -q "^vexilo ("'
check "copyright" 'head -1 "$usr/share/doc/vexilo/copyright" | grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"'
check "nothing beside the program" '[ "$(ls "$usr/$bindir")" = vexilo ]'

# Per-user and odd prefixes: the entry names the installed program by its absolute path,
# quoted when the path needs it, and the desktop's validator accepts it.
for prefix in "$scratch/home/taro/.local" "$scratch/with space/.local" '/opt/a$b"c'; do
    case "$prefix" in
        /opt/*) DESTDIR="$scratch/opt-stage" cmake --install "$build" --prefix "$prefix" >/dev/null
                root="$scratch/opt-stage$prefix" ;;
        *) cmake --install "$build" --prefix "$prefix" >/dev/null; root=$prefix ;;
    esac
    installed="$root/$datadir/applications/$entry"
    check "TryExec under $prefix" '[ "$(exec_of TryExec "$installed")" = "$prefix/$bindir/vexilo" ]'
    exec=$(exec_of Exec "$installed")
    case "$prefix" in
        */taro/*) want="$prefix/$bindir/vexilo" ;;
        *space*) want="\"$prefix/$bindir/vexilo\"" ;;
        *) want='"/opt/a\\$b\\"c/'"$bindir"'/vexilo"' ;;
    esac
    check "Exec under $prefix: $exec, not $want" '[ "$exec" = "$want" ]'
    if command -v desktop-file-validate >/dev/null; then
        check "valid entry under $prefix" 'desktop-file-validate "$installed"'
    fi
done

# The installed program answers without a display.
check "installed --version" '[ "$(env -i "$scratch/home/taro/.local/$bindir/vexilo" --version)" = "Vexilo 1.01" ]'
check "installed --help names the user's data folder" \
      'env -i HOME=/home/taro "$scratch/home/taro/.local/$bindir/vexilo" --help | grep -qx "  /home/taro/.local/share/vexilo/Data/"'
check "build-folder --help names Data/ beside it" \
      'env -i HOME=/home/taro "$build/vexilo" --help | grep -qx "  $(cd "$build" && pwd -P)/Data/"'
exit $fail
