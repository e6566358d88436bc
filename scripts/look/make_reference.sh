#!/usr/bin/env bash
# Makes tests/data/look/reference.csv again: nsfwjs 4.4.0 itself (MobileNetV2Mid,
# TensorFlow.js 4.22.0, cpu backend, in Node) classifies every picture of
# tests/data/look/pictures/, decoded by the reference's own decoders from the files
# themselves, never from our program's pixels:
#   JPEG: jpeg-js at full size (as nsfwjs's own tests decode); when its EXIF orientation
#         (as exiftool reads it) says it is stored turned, jpeg-js's pixels are turned
#         upright by ImageMagick;
#   PNG:  pngjs (turned upright by ImageMagick when its eXIf says so);
#   HEIF, AVIF: heif-convert (libheif, which applies their own turns and mirrors);
#   WebP: dwebp; GIF (first frame), TIFF: ImageMagick; each turned upright by ImageMagick
#         as the orientation that exiftool reads says;
# the last three as lossless PNGs that pngjs then reads. Transparent pixels are put over
# white by reference.mjs.
#   bash scripts/look/make_reference.sh [SCRATCH_DIR]
# Needs node and npm (only here; tests never run Node) and Debian's imagemagick,
# libheif-examples, webp and libimage-exiftool-perl.
set -euo pipefail
project="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="${1:-/tmp/vexilo-look-reference}"
pictures="$project/tests/data/look/pictures"
inputs="$scratch/inputs"
mkdir -p "$inputs"
rm -f "$inputs"/*

(cd "$scratch"
[ -f package.json ] || npm init -y >/dev/null
npm install --no-save --ignore-scripts nsfwjs@4.4.0 @tensorflow/tfjs@4.22.0 jpeg-js@0.4.4 pngjs@7.0.0)

# ImageMagick's names of the EXIF orientations 1..8.
orient_names=(Undefined TopLeft TopRight BottomRight BottomLeft LeftTop RightTop RightBottom LeftBottom)

for path in "$pictures"/*; do
    file=$(basename "$path")
    orientation=$(exiftool -n -s3 -Orientation "$path" || true)
    [[ "$orientation" =~ ^[1-8]$ ]] || orientation=1
    # upright PNG_IN: turns a lossless PNG as the orientation says.
    upright() { convert "$1" -orient "${orient_names[$orientation]}" -auto-orient -depth 8 \
                    "PNG32:$inputs/$file.png"; }
    case "${file,,}" in
    *.jpg|*.jpeg)
        if [ "$orientation" = 1 ]; then
            cp "$path" "$inputs/$file.jpg"
        else
            node "$project/scripts/look/reference.mjs" "$scratch/node_modules" --jpeg-to-png "$path" \
                "$scratch/decoded.png"
            upright "$scratch/decoded.png"
        fi ;;
    *.png)
        if [ "$orientation" = 1 ]; then cp "$path" "$inputs/$file.png"; else upright "$path"; fi ;;
    *.heic|*.avif)
        heif-convert "$path" "$scratch/decoded.png" >/dev/null
        convert "$scratch/decoded.png" -depth 8 "PNG32:$inputs/$file.png" ;;
    *.webp)
        dwebp -quiet "$path" -o "$scratch/decoded.png"
        upright "$scratch/decoded.png" ;;
    *.gif|*.tif|*.tiff)
        convert "$path[0]" +repage -depth 8 "PNG32:$scratch/decoded.png"
        upright "$scratch/decoded.png" ;;
    *) echo "no reference decoder for $file" >&2; exit 1 ;;
    esac
done

node "$project/scripts/look/reference.mjs" "$scratch/node_modules" "$inputs" \
    "$project/tests/data/look/reference.csv"
