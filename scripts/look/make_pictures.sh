#!/usr/bin/env bash
# Makes the pictures of tests/data/look/pictures/ (the reference set for the picture model)
# from Debian packages and from drawings of our own, with ImageMagick's convert.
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
ls -l "$out"
