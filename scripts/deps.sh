#!/usr/bin/env bash
# Installs the Debian packages Vexilo needs to build, test and run, when any is missing,
# with any further packages named as arguments (what packaging needs on top).
set -euo pipefail
packages=(cmake ninja-build g++ qt6-base-dev libjpeg62-turbo-dev libgtest-dev
          fonts-ipafont-gothic libsqlite3-dev desktop-file-utils appstream
          qt6-translations-l10n libopencv-dnn-dev libheif-dev pkg-config
          qt6-image-formats-plugins chromium libavformat-dev libavcodec-dev libswscale-dev
          libavutil-dev xdg-utils libseccomp-dev "$@")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Run as root (or with sudo) so the packages can be installed." >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
