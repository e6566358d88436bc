#!/usr/bin/env bash
# Makes tests/data/look/reference.csv again: our decoders write the pixels of every picture
# of tests/data/look/pictures/ as PPM files, and nsfwjs 4.4.0 itself (TensorFlow.js 4.22.0,
# cpu backend, in Node) classifies those same pixels.
#   bash scripts/look/make_reference.sh [SCRATCH_DIR]
# Needs a build (build/lookjudge_model_test), node and npm (only here; tests never run Node).
set -euo pipefail
project="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="${1:-/tmp/vexilo-look-reference}"
mkdir -p "$scratch/pixels"
rm -f "$scratch"/pixels/*.ppm
cmake --build "$project/build" --target lookjudge_model_test
VEXILO_LOOK_DUMP="$scratch/pixels" "$project/build/lookjudge_model_test" \
    --gtest_filter='LookModel.EqualsTheReferenceOnEveryPicture'
cd "$scratch"
[ -f package.json ] || npm init -y >/dev/null
npm install --no-save --ignore-scripts nsfwjs@4.4.0 @tensorflow/tfjs@4.22.0
node "$project/scripts/look/reference.mjs" node_modules "$scratch/pixels" \
    "$project/tests/data/look/reference.csv"
