#!/bin/sh
# Draws the program's icon (a sofa on a teal tile with a notification dot) and
# writes it at the sizes the window, the notification area and the desktop
# menu ask for. Needs ImageMagick 6. Run from anywhere; the PNGs are committed.
set -eu
cd "$(dirname "$0")/icons"

convert -size 256x256 gradient:'#30c0a8'-'#1c64b0' \
  \( -size 256x256 xc:none -fill white -draw 'roundrectangle 8,8 247,247 52,52' \) \
  -compose CopyOpacity -composite -compose Over \
  -fill 'rgba(0,0,0,0.18)' -draw 'roundrectangle 40,196 216,206 5,5' \
  -fill white \
  -draw 'roundrectangle 66,86 190,156 20,20' \
  -draw 'roundrectangle 54,140 202,186 16,16' \
  -draw 'roundrectangle 34,118 80,196 20,20' \
  -draw 'roundrectangle 176,118 222,196 20,20' \
  -draw 'rectangle 58,190 74,214' \
  -draw 'rectangle 182,190 198,214' \
  -fill '#1c64b0' -draw 'roundrectangle 82,148 128,160 5,5' \
  -draw 'roundrectangle 128,148 174,160 5,5' \
  -fill white -draw 'circle 198,62 198,28' \
  -fill '#ff7a1a' -draw 'circle 198,62 198,36' \
  -strip corvane-256.png

for size in 16 24 32 48 64 128; do
  convert corvane-256.png -filter Lanczos -resize "${size}x${size}" -strip "corvane-$size.png"
done
