#!/usr/bin/env bash
# Makes data/look/nsfw_mobilenet_v2_mid.onnx (MobileNetV2Mid) again from the npm package
# nsfwjs 4.4.0, in a scratch folder outside the project (nothing of npm's is kept in the
# project).
#   bash scripts/look/make_model.sh [SCRATCH_DIR]
# Needs node and npm (only here, never to build or run Vexilo) and Debian's python3-onnx.
set -euo pipefail
project="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="${1:-/tmp/vexilo-look-model}"
mkdir -p "$scratch"
cd "$scratch"
[ -f package.json ] || npm init -y >/dev/null
npm install --no-save --ignore-scripts nsfwjs@4.4.0
node "$project/scripts/look/extract.mjs" node_modules/nsfwjs "$scratch/graph"
/usr/bin/python3 "$project/scripts/look/convert.py" "$scratch/graph" \
    "$project/data/look/nsfw_mobilenet_v2_mid.onnx"
sha256sum "$project/data/look/nsfw_mobilenet_v2_mid.onnx"
