#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (window tests on Qt's offscreen
# platform).
#   bash scripts/test.sh                  # build/ and every test
#   bash scripts/test.sh --sanitize       # the same built with AddressSanitizer and
#                                         # UndefinedBehaviorSanitizer into build-sanitize/
# Further arguments go to ctest (e.g. -R 'detect|platform').
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=0
if [ "${1:-}" = "--sanitize" ]; then
    sanitize=1
    shift
fi
bash scripts/deps.sh
export QT_QPA_PLATFORM=offscreen
if [ "$sanitize" -eq 0 ]; then
    bash scripts/build.sh
    cd build
else
    launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
          -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
          >/dev/null
    cmake --build build-sanitize -j"$(nproc)"
    # Leaks are left to other tools: the desktop libraries keep caches until exit.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
    cd build-sanitize
fi
ctest --output-on-failure -j"$(nproc)" "$@"
