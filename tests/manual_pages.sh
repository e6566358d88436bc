#!/usr/bin/env bash
# The manual pages given format with groff at the usual terminal widths without a single
# warning (lines that cannot be broken or adjusted, unknown requests, bad escapes), and
# each fills its sections in its own language.
set -uo pipefail
fail=0
for page in "$@"; do
    for width in 60 70 78 80 100 132; do
        out=$(groff -man -Tutf8 -ww -k -rLL=${width}n -z "$page" 2>&1)
        if [ -n "$out" ]; then
            echo "FAIL: $page at $width columns:" >&2
            echo "$out" >&2
            fail=1
        fi
    done
    text=$(groff -man -Tutf8 -k -rLL=80n -P-cbou "$page" 2>/dev/null)
    case "$page" in
        */ja/*) want=(名前 書式 説明 メニュー オプション 終了ステータス ファイル) ;;
        *) want=(NAME SYNOPSIS DESCRIPTION MENUS OPTIONS "EXIT STATUS" FILES) ;;
    esac
    for heading in "${want[@]}"; do
        grep -qx "$heading" <<<"$text" || { echo "FAIL: $page has no section $heading" >&2; fail=1; }
    done
done
exit $fail
