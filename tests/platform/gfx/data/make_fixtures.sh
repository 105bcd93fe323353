#!/bin/sh
# Makes the image fixtures the texture-loader tests read (Debian ImageMagick 6, /usr/bin/convert).
# A 16 x 8 image: left half red, right half blue (kept apart so DXT and JPEG keep the colours).
set -e
cd "$(dirname "$0")"
C=/usr/bin/convert
$C -size 8x8 xc:'#FF0000' -size 8x8 xc:'#0000FF' +append -depth 8 base.ppm
$C base.ppm -define dds:compression=dxt1 -define dds:mipmaps=4 -define dds:cluster-fit=false dxt1_16x8.dds
$C base.ppm -alpha set -channel A -evaluate set 50% +channel -define dds:compression=none -define dds:mipmaps=0 argb_16x8.dds
$C base.ppm -alpha set -channel A -evaluate set 50% +channel -depth 8 -compress none rgba_16x8.tga
$C base.ppm -quality 95 -sampling-factor 1x1 rgb_16x8.jpg
$C base.ppm -depth 8 -define png:color-type=2 rgb_16x8.png
rm base.ppm
