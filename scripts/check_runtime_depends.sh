#!/usr/bin/env bash
# Checks that a built vexilo package depends on every library its programs load while they
# run, the plugins that ldd and dpkg-shlibdeps never see included (Qt's platform and image
# format plugins, and whatever a decoder opens on the way). The package is unpacked into a
# scratch folder; the judging helper judges one file of each format it knows
# (tests/data/look/formats/), the window opens on a virtual X display (Xvfb) for a few
# seconds, both under `strace -f -y -e trace=openat,mmap`. A shared object counts as loaded
# when it is mapped executable (Qt also opens every plugin of a kind to read its metadata,
# which loads nothing). The owner (dpkg -S) of every shared object loaded must be a
# dependency of the package, or a dependency of one, however deep (apt-cache depends
# --recurse).
#   bash scripts/check_runtime_depends.sh build-package/vexilo_*.deb
set -euo pipefail
deb=$1
here=$(cd "$(dirname "$0")/.." && pwd -P)
samples="$here/tests/data/look/formats"
work=$(mktemp -d)
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$work/root"
judge="$work/root/usr/libexec/vexilo/vexilo-judge"
program="$work/root/usr/bin/vexilo"

# The helper, as the window runs it: its socket as descriptor 3, one file a job.
cat >"$work/drive.py" <<'PY'
import os, socket, struct, subprocess, sys
helper, files = sys.argv[1], sys.argv[2:]
# Descriptor 3 taken first, so that neither end of the pair is made on it.
os.open("/dev/null", os.O_RDONLY)
ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
os.dup2(theirs.fileno(), 3, inheritable=True)
child = subprocess.Popen(["strace", "-f", "-qq", "-y", "-e", "trace=openat,mmap", "-o", os.environ["TRACE"],
                          helper], pass_fds=(3,), stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env={})
os.close(3)
theirs.close()
ours.settimeout(60)
ready = ours.recv(2048)
if len(ready) < 12 or ready[5] != 1:
    sys.exit("the helper is not ready: %r" % ready[:64])
failed = 0
for job, path in enumerate(files, 1):
    film = path.rsplit(".", 1)[-1] in ("mp4", "avi", "mkv")
    fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
    socket.send_fds(ours, [struct.pack("=IBBHI", 0x314A5856, 2, 1 if film else 0, 0, job)], [fd])
    os.close(fd)
    answer = ours.recv(64)
    judged = len(answer) == 36 and answer[5] == 1
    print("%-12s %s" % (os.path.basename(path), "judged" if judged else "NOT JUDGED"))
    failed += not judged
ours.close()
child.wait(timeout=60)
sys.exit(1 if failed else 0)
PY
echo "The helper judges one file of each format:"
TRACE="$work/judge.trace" python3 "$work/drive.py" "$judge" "$samples"/sample.*

echo "The window opens on a virtual X display:"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 2
home="$work/home"
mkdir -p "$home"
env -i HOME="$home" DISPLAY="$display" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    strace -f -qq -y -e trace=openat,mmap -o "$work/window.trace" "$program" >/dev/null 2>&1 &
tracer=$!
sleep 6
window=$(pgrep -P "$tracer" -x vexilo || true)
[ -n "$window" ] || { echo "the window did not start" >&2; exit 1; }
kill -TERM "$window"
wait "$tracer" || true

# Shared objects mapped executable, apart from the package's own files.
sed -nE 's/^[0-9]+ +mmap\(.*PROT_EXEC.*, [0-9]+<([^>]+)>, .*/\1/p' "$work/judge.trace" "$work/window.trace" |
    grep -E '\.so(\.[0-9]+)*$' | grep -v "^$work/" | sort -u >"$work/objects"
[ -s "$work/objects" ] || { echo "nothing was traced" >&2; exit 1; }

# The package's dependencies, and theirs, however deep.
dpkg-deb --field "$deb" Depends | tr ',|' '\n\n' | sed -E 's/\(.*//; s/:any//; s/ //g' | grep . >"$work/depends"
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances $(cat "$work/depends") 2>/dev/null |
    sed -nE 's/^ *(\|?(Pre)?Depends: )?<?([a-z0-9][a-z0-9+.-]*)(:[a-z0-9]+)?>?$/\3/p' |
    cat - "$work/depends" | sort -u >"$work/closure"

# Each object's package, asked of dpkg once for all (each call reads its whole database):
# by the path opened and by its real path, with and without /usr (merged /usr).
mapfile -t objects <"$work/objects"
mapfile -t real < <(for o in "${objects[@]}"; do readlink -f "$o"; done)
{ dpkg -S "${objects[@]}" "${real[@]}" "${objects[@]#/usr}" "${real[@]#/usr}" 2>/dev/null || true; } |
    sed -E 's/:[a-z0-9]+(, |: )/\1/g; s/, [^:]*:/:/' >"$work/owners"
status=0
for i in "${!objects[@]}"; do
    o=${objects[i]} r=${real[i]}
    owner=$(awk -v a="$o" -v b="$r" -v c="${o#/usr}" -v d="${r#/usr}" -F': ' \
                '$2 == a || $2 == b || $2 == c || $2 == d { print $1; exit }' "$work/owners")
    if [ -z "$owner" ]; then
        echo "NOT FROM A PACKAGE: $o" >&2
        status=1
    elif ! grep -qx "$owner" "$work/closure"; then
        echo "MISSING DEPENDENCY: $owner (for $o)" >&2
        status=1
    fi
done
echo "$(wc -l <"$work/objects") shared objects loaded, from $(cut -d: -f1 "$work/owners" | sort -u | wc -l) packages"
grep -E '/plugins/' "$work/objects" | sed 's/^/  plugin: /'
[ "$status" -eq 0 ] || { echo "the package lacks a dependency it needs" >&2; exit 1; }
echo "every library loaded at run time is in the package's dependencies"
