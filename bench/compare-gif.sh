#!/usr/bin/env bash
# Times GIF writing (256 colours, no dithering) and reading of one 24-megapixel
# photograph-like picture: this project's codec (bench program gif_file) against Pillow and
# ImageMagick, and prints the medians side by side: whole commands (reading the input and
# writing the output included), and where a tool can say so, the codec alone.
#
#   bench/compare-gif.sh [BUILD_DIR] [PHOTO]
#
# BUILD_DIR defaults to build. PHOTO, any picture ImageMagick reads, replaces the synthetic
# 6000 x 4000 photograph. RUNS (default 5) sets the runs per tool.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
photo_in=${2:-}
runs=${RUNS:-5}
python=/usr/bin/python3  # Debian's, which sees python3-pil

need=()
[[ -x $python ]] && "$python" -c 'import PIL' 2>/dev/null || need+=(python3 python3-pil)
command -v convert >/dev/null || need+=(imagemagick)
if ((${#need[@]})); then
  sudo=$([[ $(id -u) -eq 0 ]] || echo sudo)
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

if [[ ! -x $build/bench/gif_file || ! -x $build/bench/quantize_file ]]; then
  cmake -S "$top" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target gif_file quantize_file
fi
ours=$build/bench/gif_file

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo=$work/photo.ppm
if [[ -n $photo_in ]]; then
  convert "$photo_in" -depth 8 "ppm:$photo"
else
  "$build/bench/quantize_file" --make 6000 4000 "$photo"
fi
# The file every reader reads: ours, so all read the same bytes.
"$ours" write "$photo" "$work/ours.gif" >/dev/null

pillow_write="
import sys, time
from PIL import Image
im = Image.open(sys.argv[1]); im.load()
t = time.perf_counter()
q = im.quantize(256, dither=Image.Dither.NONE); q.save(sys.argv[2])
print('%.4f s' % (time.perf_counter() - t))
"
pillow_read="
import sys, time
from PIL import Image
t = time.perf_counter()
im = Image.open(sys.argv[1]); im.load()
print('%.4f s' % (time.perf_counter() - t))
"

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# Median wall-clock seconds of a command over $runs runs.
whole() {
  for ((i = 0; i < runs; i++)); do
    local s e
    s=$(date +%s.%N)
    bash -c "$1" >/dev/null 2>&1
    e=$(date +%s.%N)
    awk -v s="$s" -v e="$e" 'BEGIN {print e - s}'
  done | median
}
# Median of the seconds a command prints first.
inside() { for ((i = 0; i < runs; i++)); do bash -c "$1" | awk '{print $1}'; done | median; }

w_ours="$ours write $photo $work/w-ours.gif"
w_pillow="$python -c \"$pillow_write\" $photo $work/w-pillow.gif"
w_im="convert $photo -dither None -colors 256 $work/w-im.gif"
r_ours="$ours read $work/ours.gif"
r_pillow="$python -c \"$pillow_read\" $work/ours.gif"
r_im="convert $work/ours.gif ppm:/dev/null"

printf '\n24-megapixel picture, 256 colours, median of %d runs\n' "$runs"
printf '%-30s %14s %14s\n' "" "whole command" "codec alone"
printf '%-30s %12.3f s %12.3f s\n' "write: this project" "$(whole "$w_ours")" "$(inside "$w_ours")"
printf '%-30s %12.3f s %12.3f s\n' "write: Pillow quantize + save" "$(whole "$w_pillow")" "$(inside "$w_pillow")"
printf '%-30s %12.3f s %14s\n' "write: ImageMagick" "$(whole "$w_im")" "-"
printf '%-30s %12.3f s %12.3f s\n' "read: this project" "$(whole "$r_ours")" "$(inside "$r_ours")"
printf '%-30s %12.3f s %12.3f s\n' "read: Pillow" "$(whole "$r_pillow")" "$(inside "$r_pillow")"
printf '%-30s %12.3f s %14s\n' "read: ImageMagick" "$(whole "$r_im")" "-"
printf 'file sizes: ours %s, Pillow %s, ImageMagick %s bytes\n' \
  "$(stat -c %s "$work/w-ours.gif")" "$(stat -c %s "$work/w-pillow.gif")" "$(stat -c %s "$work/w-im.gif")"
