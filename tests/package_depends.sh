#!/usr/bin/env bash
# The package's own Depends (besides what dpkg-shlibdeps reads from the programs' shared
# libraries) names the owner of every plugin Qt loads for the programs that no program
# links: each image format plugin (the helper reads TIFF and WebP through them) and the X11
# platform plugin. The full check, which runs the packaged programs, is in
# scripts/check_runtime_depends.sh.
# Arguments: the judging helper, the window's program, Qt's plugin folder, the Depends field.
set -uo pipefail
judge=$1 program=$2 plugins=$3 depends=$4
command -v dpkg >/dev/null || { echo "SKIP: no dpkg"; exit 0; }
# One dpkg -S for every path (each call reads the whole database): "package: path" lines.
owners() { dpkg -S "$@" 2>/dev/null | sed -E 's/:[a-z0-9]+(, |: )/\1/g' | sed -E 's/, [^:]*:/:/'; }
owner_of() { grep -F ": $(readlink -f "$1")" <<<"$plugin_owners" | head -1 | sed 's/: .*//'; }
plugin_list=()
for plugin in "$plugins"/imageformats/*.so "$plugins"/platforms/libqxcb.so; do
    [ -e "$plugin" ] && plugin_list+=("$(readlink -f "$plugin")")
done
plugin_owners=$(owners "${plugin_list[@]}")
# What dpkg-shlibdeps will add: the owners of the libraries the programs link.
mapfile -t libs < <(for p in "$judge" "$program"; do ldd "$p" | sed -nE 's/.*=> (\/[^ ]+).*/\1/p'; done |
                    sort -u | while IFS= read -r l; do readlink -f "$l"; done)
linked=$(owners "${libs[@]}" "${libs[@]#/usr}" | sed 's/: .*//' | sort -u)
named=$(tr ',|' '\n\n' <<<"$depends" | sed -E 's/\(.*//; s/ //g' | grep .)
fail=0
[ "${#plugin_list[@]}" -gt 0 ] || { echo "FAIL: no Qt plugin in $plugins" >&2; exit 1; }
for plugin in "${plugin_list[@]}"; do
    o=$(owner_of "$plugin")
    if [ -z "$o" ]; then
        echo "FAIL: $plugin belongs to no package" >&2; fail=1
    elif ! grep -qx "$o" <<<"$linked"$'\n'"$named"; then
        echo "FAIL: $plugin is loaded at run time, but its package $o is not in Depends: $depends" >&2
        fail=1
    fi
done
exit $fail
