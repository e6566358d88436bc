#!/usr/bin/env bash
# Makes the pictures of tests/data/look/pictures/ (the reference set for the picture model)
# from Debian packages and from drawings of our own, with ImageMagick's convert, libheif's
# heif-enc, libwebp's cwebp and exiftool (Debian: imagemagick, libheif-examples, webp,
# libimage-exiftool-perl); nsfwjs_logo.jpg is copied from nsfwjs's repository (SOURCES.txt).
#   bash scripts/look/make_pictures.sh
# Sources and licences: tests/data/look/SOURCES.txt.
set -euo pipefail
project="$(cd "$(dirname "$0")/../.." && pwd)"
out="$project/tests/data/look/pictures"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
# The packages are unpacked here, not installed.
apt-get download python3-skimage adwaita-icon-theme >/dev/null
for deb in *.deb; do dpkg -x "$deb" root; done
sk=root/usr/lib/python3/dist-packages/skimage/data
icons=root/usr/share/icons/Adwaita/512x512
mkdir -p "$out"
# PNGs without gamma, colour or time chunks, so that every decoder gives the same pixels.
# png NAME CONVERT_ARGUMENTS...
png() { local name=$1; shift; convert "$@" -depth 8 -strip -define png:exclude-chunks=gAMA,cHRM,bKGD,tIME,date "$out/$name"; }
shot="$project/docs"

png astronaut.png "$sk/astronaut.png" -resize 256x256
png chelsea.png "$sk/chelsea.png" -resize 300x200
png coffee.png "$sk/coffee.png" -resize 300x200
png camera.png "$sk/camera.png" -resize 256x256
png coins.png "$sk/coins.png" -resize 192x152
png horse.png "$sk/horse.png"
png text.png "$sk/text.png"
png brick.png "$sk/brick.png" -resize 128x128
png grass.png "$sk/grass.png" -resize 160x160
png palette_color.png "$sk/palette_color.png"
png logo.png "$sk/logo.png" -resize 250x250
cp "$sk/rocket.jpg" "$out/rocket.jpg"
convert "$sk/hubble_deep_field.jpg" -resize 480x480 -strip -interlace JPEG -quality 85 "$out/hubble_progressive.jpg"
convert "$sk/retina.jpg" -resize 900x900 -strip -quality 80 "$out/retina.jpg"
convert "$sk/camera.png" -strip -colorspace Gray -quality 90 "$out/camera_grey.jpg"
convert "$sk/chelsea.png" -strip -colorspace CMYK -quality 90 "$out/chelsea_cmyk.jpg"
png icon_folder_pictures.png "$icons/places/folder-pictures.png" -resize 128x128
png icon_camera_web.png "$icons/devices/camera-web.png" -resize 256x256
png screenshot_main_window.png "$shot/main-window.png" -resize 470x360
convert "$shot/web-scan.png" -resize 470x360 -strip -quality 90 "$out/screenshot_web_scan.jpg"
# Drawings of our own.
png drawing_224.png -size 224x224 xc:'#f4f0e8' -fill '#3060c0' -draw 'circle 80,90 80,30' \
    -fill '#e05020' -draw 'rectangle 120,120 200,200' -fill '#208040' \
    -draw 'polygon 20,210 110,130 150,215'
png skin_tones.png -size 320x240 gradient:'#f1c8a8'-'#a86848' -fill '#d89a7a' -draw 'ellipse 160,120 90,70 0,360' \
    -blur 0x3
png tiny_icon.png -size 16x16 xc:white -fill '#c02020' -draw 'circle 8,8 8,2'
png banner.png -size 400x20 gradient:'#102040'-'#90c0f0' -rotate 90 -resize 400x20!
png noise.png -seed 7 -size 160x160 xc: +noise Random
png one_pixel.png -size 1x1 xc:'#886644'
# JPEGs at several sizes, baseline, progressive, 4:2:0 and 4:4:4.
convert "$sk/astronaut.png" -strip -quality 92 "$out/astronaut.jpg"
convert "$sk/motorcycle_left.png" -strip -quality 88 "$out/motorcycle.jpg"
convert "$sk/coffee.png" -resize 2400x1600 -strip -quality 85 "$out/coffee_large.jpg"
convert "$sk/ihc.png" -strip -interlace JPEG -quality 85 "$out/ihc_progressive.jpg"
convert "$sk/chelsea.png" -resize 150x100 -strip -quality 90 "$out/chelsea_small.jpg"
convert "$sk/color.png" -strip -sampling-factor 2x2 -quality 90 "$out/color_420.jpg"
# Stored turned or mirrored, with the EXIF orientation that shows them upright: the
# picture is turned the other way before it is encoded. Sides a multiple of 16, so that
# jpegtran can turn them back losslessly for the reference.
exif_jpeg() { # NAME ORIENTATION CONVERT_OPERATION...
    local name=$1 orientation=$2; shift 2
    convert "$sk/chelsea.png" -resize 320x208! "$@" -strip -quality 90 "$out/$name"
    exiftool -q -overwrite_original -n -Orientation="$orientation" "$out/$name"
}
exif_jpeg chelsea_orient2.jpg 2 -flop
exif_jpeg chelsea_orient3.jpg 3 -rotate 180
exif_jpeg chelsea_orient5.jpg 5 -transpose
exif_jpeg chelsea_orient6.jpg 6 -rotate -90
exif_jpeg chelsea_orient8.jpg 8 -rotate 90
# Transparent pictures: a diagram on nothing, an icon with soft edges; PNG turned by eXIf.
png diagram_transparent.png -size 320x240 xc:none -fill '#3060c0' -draw 'circle 90,100 90,40' \
    -fill '#e05020' -draw 'rectangle 160,110 280,200' -stroke '#202020' -strokewidth 4 \
    -draw 'line 20,220 300,20'
png icon_image_missing.png "$icons/status/image-missing.png" -resize 200x200
png coffee_orient6.png "$sk/coffee.png" -resize 300x200 -rotate -90
exiftool -q -overwrite_original -n -Orientation=6 "$out/coffee_orient6.png"
# HEIF and AVIF (libheif's encoders, x265 and aom), one with transparency.
convert "$sk/astronaut.png" -resize 400x400 "$scratch/astronaut.png"
heif-enc -q 70 "$scratch/astronaut.png" -o "$out/astronaut.heic" >/dev/null
convert "$sk/chelsea.png" "$scratch/chelsea.png"
heif-enc -A -q 60 "$scratch/chelsea.png" -o "$out/chelsea.avif" >/dev/null
convert "$icons/places/folder-pictures.png" -resize 256x256 "$scratch/folder.png"
heif-enc -q 80 "$scratch/folder.png" -o "$out/icon_folder_alpha.heic" >/dev/null
# WebP: lossy, lossless with transparency, and turned by its EXIF chunk.
cwebp -quiet -q 80 "$sk/coffee.png" -o "$out/coffee.webp"
cwebp -quiet -lossless "$scratch/folder.png" -o "$out/icon_folder_alpha.webp"
convert "$sk/motorcycle_left.png" -resize 400x270 -rotate 90 "$scratch/motorcycle_turned.png"
cwebp -quiet -q 85 "$scratch/motorcycle_turned.png" -o "$out/motorcycle_orient8.webp"
exiftool -q -overwrite_original -n -Orientation=8 "$out/motorcycle_orient8.webp"
# GIF: a transparent one and the first frame of an animation; TIFF, plain and turned.
convert "$sk/logo.png" -resize 200x200 "$out/logo_transparent.gif"
cp "$sk/no_time_for_that_tiny.gif" "$out/animation.gif"
convert "$sk/chelsea.png" -resize 300x200 -strip "$out/chelsea.tif"
convert "$sk/camera.png" -resize 256x256 -rotate 90 -strip -orient LeftBottom "$out/camera_orient8.tif"
cp "$project/tests/data/look/nsfwjs_logo.jpg" "$out/nsfwjs_logo.jpg"
ls -l "$out"
