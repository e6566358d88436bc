#!/usr/bin/env bash
# Builds the Debian package build-package/vexilo_<version>_<arch>.deb. Checks the desktop
# entry and the AppStream metadata with their validators and the installed layout in a
# scratch folder first; the package's dependencies are read by dpkg-shlibdeps from the
# shared libraries the program links.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh dpkg-dev

desktop-file-validate data/io.github.vexilo.Vexilo.desktop
appstreamcli validate --no-net data/io.github.vexilo.Vexilo.metainfo.xml

cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build build-package --target vexilo -j"$(nproc)"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install build-package --prefix /usr >/dev/null
for f in bin/vexilo share/applications/io.github.vexilo.Vexilo.desktop \
         share/metainfo/io.github.vexilo.Vexilo.metainfo.xml \
         share/icons/hicolor/scalable/apps/io.github.vexilo.Vexilo.svg \
         share/doc/vexilo/LICENSE share/doc/vexilo/README.md; do
    [ -e "$stage/usr/$f" ] || { echo "not installed: /usr/$f" >&2; exit 1; }
done
for size in 16 24 32 48 64 128 256; do
    f="share/icons/hicolor/${size}x${size}/apps/io.github.vexilo.Vexilo.png"
    [ -e "$stage/usr/$f" ] || { echo "not installed: /usr/$f" >&2; exit 1; }
done

rm -f build-package/vexilo_*.deb
(cd build-package && cpack >/dev/null)
deb=$(ls build-package/vexilo_*.deb)
dpkg-deb --field "$deb" Package Version Depends Recommends
echo "$deb"
