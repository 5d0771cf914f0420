#!/bin/sh
# Renders the theme's logo and site icon from the drawings in this folder
# (Debian's librsvg2-bin and imagemagick). Their results are committed;
# the build does not run this.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../htdocs/luci-static/torvel"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

rsvg-convert -w 300 -h 121 "$here/brand.svg" -o "$tmp/brand.png"
# 8-bit RGBA, not interlaced, no extra chunks
convert "$tmp/brand.png" -strip -define png:color-type=6 -define png:bit-depth=8 -interlace none "PNG32:$out/brand.png"

for size in 16 32 48; do
	rsvg-convert -w $size -h $size "$here/emblem.svg" -o "$tmp/icon-$size.png"
done
# sizes below 256 are stored as 32-bit bitmaps
convert "$tmp/icon-16.png" "$tmp/icon-32.png" "$tmp/icon-48.png" "$out/favicon.ico"
