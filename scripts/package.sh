#!/usr/bin/env bash
# Builds the Debian package build-package/vexilo_<version>_<arch>.deb and checks it.
# Before: the desktop entry and the AppStream metadata pass their validators, and the
# installed layout is checked in a scratch folder. The build uses Debian's own compiler
# and linker flags (dpkg-buildflags, every hardening feature on). After: every program in
# the package passes hardening-check (all but control-flow protection, which no program on
# Debian 12 has: its C library's start files carry no CET marking, so the linker drops it
# from every program, /usr/bin/ls included), and lintian finds no error and no warning. The
# package's dependencies are read by dpkg-shlibdeps from every program it holds; then the
# packaged programs are run on a file of every format, and every library and plugin they
# load must come from a package it depends on (scripts/check_runtime_depends.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh dpkg-dev lintian devscripts file strace python3 xvfb

desktop-file-validate data/io.github.vexilo.Vexilo.desktop
appstreamcli validate --no-net data/io.github.vexilo.Vexilo.metainfo.xml

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
      "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
cmake --build build-package --target installable -j"$(nproc)"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage/install" cmake --install build-package --prefix /usr >/dev/null
for f in bin/vexilo libexec/vexilo/vexilo-judge share/vexilo/look/nsfw_mobilenet_v2_mid.onnx \
         share/vexilo/look/MODEL.txt share/vexilo/installed share/applications/io.github.vexilo.Vexilo.desktop \
         share/metainfo/io.github.vexilo.Vexilo.metainfo.xml \
         share/icons/hicolor/scalable/apps/io.github.vexilo.Vexilo.svg \
         share/man/man1/vexilo.1.gz share/man/ja/man1/vexilo.1.gz share/doc/vexilo/copyright \
         share/doc/vexilo/changelog.gz share/doc/vexilo/README.md; do
    [ -e "$stage/install/usr/$f" ] || { echo "not installed: /usr/$f" >&2; exit 1; }
done
for size in 16 24 32 48 64 128 256; do
    f="share/icons/hicolor/${size}x${size}/apps/io.github.vexilo.Vexilo.png"
    [ -e "$stage/install/usr/$f" ] || { echo "not installed: /usr/$f" >&2; exit 1; }
done

rm -f build-package/vexilo_*.deb
(cd build-package && cpack >/dev/null)
deb=$(ls build-package/vexilo_*.deb)
dpkg-deb --field "$deb" Package Version Depends Recommends

# Every program in the package, as it was packaged (stripped).
dpkg-deb -x "$deb" "$stage/deb"
status=0
while IFS= read -r -d '' f; do
    case "$(file -b "$f")" in
        ELF*) echo "hardening-check ${f#"$stage/deb"}:"
              hardening-check --nocfprotection "$f" | tail -n +2 || status=1 ;;
    esac
done < <(find "$stage/deb" -type f -print0 | sort -z)

echo "libraries loaded at run time:"
bash scripts/check_runtime_depends.sh "$deb" || status=1

echo "lintian $deb:"
lintian --fail-on error,warning --info --display-experimental --pedantic "$deb" || status=1
[ "$status" -eq 0 ] || { echo "package checks failed" >&2; exit 1; }
echo "$deb"
