#!/usr/bin/env bash
# Installs the build into scratch prefixes and checks that every file lands where the
# program and the desktop look for it: the marker where the program looks for it, the
# desktop entry's Exec= for a system and for a per-user prefix, the manual and the docs; and
# the per-user install an ordinary user runs on a build folder that belongs to root.
# Arguments: build folder, bin folder, data folder as seen from bin, data folder.
set -euo pipefail
build=$1 bindir=$2 data_from_bin=$3 datadir=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0
# A check's pipeline is judged by its last command: `grep -q` leaves at the first match,
# and the writer before it may die of the closed pipe, which says nothing about the file.
check() { if ! (set +o pipefail; eval "$2"); then echo "FAIL: $1" >&2; fail=1; fi; }
exec_of() { grep -E "^$1=" "$2" | head -1 | cut -d= -f2-; }
entry=io.github.vexilo.Vexilo.desktop

# A system prefix, staged as a package is: the entry finds the program on PATH.
DESTDIR="$scratch/stage" cmake --install "$build" --prefix /usr >/dev/null
usr="$scratch/stage/usr"
check "program" '[ -x "$usr/$bindir/vexilo" ]'
check "marker where the program looks" '[ -f "$usr/$bindir/$data_from_bin/installed" ]'
check "system Exec" '[ "$(exec_of Exec "$usr/$datadir/applications/$entry")" = vexilo ]'
check "system TryExec" '[ "$(exec_of TryExec "$usr/$datadir/applications/$entry")" = vexilo ]'
check "English manual page" 'zcat "$usr/share/man/man1/vexilo.1.gz" | grep -q "^\.SH NAME"'
check "Japanese manual page" 'zcat "$usr/share/man/ja/man1/vexilo.1.gz" | sed "s/\\\\://g" | grep -q "^\.SH 名前"'
if command -v man >/dev/null && locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
    check "man vexilo reads in Japanese under a Japanese locale" \
          'MANPATH="$usr/share/man" LC_ALL=ja_JP.UTF-8 MANWIDTH=80 man vexilo 2>/dev/null | grep -qx "名前"'
    check "man vexilo reads in English under another" \
          'MANPATH="$usr/share/man" LC_ALL=C.UTF-8 MANWIDTH=80 man vexilo 2>/dev/null | grep -qx "NAME"'
else
    echo "SKIP: no ja_JP.UTF-8 locale here (localedef -i ja_JP -f UTF-8 ja_JP.UTF-8) or no man"
fi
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
# An ordinary user installs for themself from a build folder that belongs to root: nothing
# is written into it, and a failure half way leaves their prefix as it was.
here=$(cd "$(dirname "$0")" && pwd -P)
# The user must be able to read the build and the scripts: a clone in a private (0700)
# folder is out of their reach, and no install could work there.
reachable() { setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
                      test -r "$build/vexilo" -a -r "$here/../scripts/install-user.sh"; }
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && [ "$(stat -c %u "$build")" -eq 0 ] && reachable; then
    chmod 755 "$scratch"
    home="$scratch/nobody"
    mkdir -p "$home/.local/share/man"
    chown nobody "$home" "$home/.local" "$home/.local/share"   # share/man stays root's
    as_user() { setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
                        env -i HOME="$home" PATH="$PATH" TMPDIR="$home" "$@"; }
    check "a failed user install says so" '! as_user bash "$here/../scripts/install-user.sh" "$build" >/dev/null 2>&1'
    check "a failed user install leaves the prefix as it was" \
          '[ "$(cd "$home/.local" && find . | sort | tr "\n" " ")" = ". ./share ./share/man " ]'
    rmdir "$home/.local/share/man"
    check "user install" 'as_user bash "$here/../scripts/install-user.sh" "$build" >/dev/null'
    user="$home/.local"
    for f in "$bindir/vexilo" libexec/vexilo/vexilo-judge "$datadir/vexilo/look/nsfw_mobilenet_v2_mid.onnx" \
             "$datadir/vexilo/installed" "$datadir/applications/$entry" share/man/man1/vexilo.1.gz \
             share/man/ja/man1/vexilo.1.gz "$datadir/icons/hicolor/scalable/apps/io.github.vexilo.Vexilo.svg"; do
        check "user install holds $f, the user's own" '[ -e "$user/$f" ] && [ "$(stat -c %U "$user/$f")" = nobody ]'
    done
    check "user install: no partial file left" '[ -z "$(find "$user" -name "*.vexilo-new")" ]'
    check "user install: entry names the program" '[ "$(exec_of Exec "$user/$datadir/applications/$entry")" = "$user/$bindir/vexilo" ]'
    check "user install: program answers" '[ "$(as_user "$user/$bindir/vexilo" --version)" = "Vexilo 1.01" ]'
    check "no staging copy in the build folder" '[ ! -e "$build/install-stage" ]'
    # Installed again over itself: every file replaced whole.
    check "user install again" 'as_user bash "$here/../scripts/install-user.sh" "$build" >/dev/null'
else
    echo "SKIP: the ordinary user's install needs root, the user nobody and a build folder of root's that they can read"
fi
exit $fail
