#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints "name: value" lines.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
QT_QPA_PLATFORM=offscreen ./build/vexilo-bench "$@"
