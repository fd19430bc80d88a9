#!/usr/bin/env bash
# Times this project's PCX and TGA codecs (24-bit, run-length coded, through the
# pcx_tga_file bench program) against Pillow and ImageMagick on one 24-megapixel
# photograph-like picture, writing and reading each format, and prints the medians side
# by side: the codec alone where a tool can say so (ours and Pillow's), and whole
# commands (ours and ImageMagick's include reading or writing a PPM file).
#
#   bench/compare-pcx-tga.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build. RUNS (default 5) sets the runs per tool and task.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
runs=${RUNS:-5}
python=/usr/bin/python3  # Debian's, which sees python3-pil
magick=/usr/bin/convert-im6.q16

need=()
[[ -x $python ]] && "$python" -c 'import PIL' 2>/dev/null || need+=(python3 python3-pil)
[[ -x $magick ]] || need+=(imagemagick)
if ((${#need[@]})); then
  sudo=$([[ $(id -u) -eq 0 ]] || echo sudo)
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

if [[ ! -x $build/bench/pcx_tga_file || ! -x $build/bench/quantize_file ]]; then
  cmake -S "$top" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target pcx_tga_file quantize_file
fi
ours=$build/bench/pcx_tga_file

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo=$work/photo.ppm
"$build/bench/quantize_file" --make 6000 4000 "$photo"

pillow_code='
import sys, time
from PIL import Image
task, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
if task == "write":
    im = Image.open(src); im.load()
    t = time.perf_counter()
    if dst.endswith(".tga"):
        im.save(dst, compression="tga_rle")
    else:
        im.save(dst)
else:
    t = time.perf_counter()
    im = Image.open(src); im.load()
print("%.4f s" % (time.perf_counter() - t))
'

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Runs a command RUNS times; prints the median of its wall time and, when it prints a
# time of its own ("0.1234 s"), the median of that.
measure() {
  local walls=() owns=()
  for ((i = 0; i < runs; i++)); do
    local start end out
    start=$(date +%s.%N)
    out=$(bash -c "$1" 2>/dev/null) || true
    end=$(date +%s.%N)
    walls+=("$(echo "$end - $start" | bc)")
    [[ $out =~ ^([0-9.]+)\ s ]] && owns+=("${BASH_REMATCH[1]}")
  done
  local wall own=-
  wall=$(printf '%s\n' "${walls[@]}" | median)
  ((${#owns[@]})) && own=$(printf '%s\n' "${owns[@]}" | median)
  printf '%-10s codec %8s s   whole %8.3f s\n' "$2" "$own" "$wall"
}

for fmt in pcx tga; do
  compress=$([[ $fmt == tga ]] && echo "-compress RLE" || echo "")
  echo "== write $fmt (6000 x 4000, 24 bits, run-length coded)"
  measure "$ours write $photo $work/ours.$fmt" ours
  measure "$python -c '$pillow_code' write $photo $work/pillow.$fmt" pillow
  measure "$magick $photo $compress $work/magick.$fmt" magick
  ls -l "$work"/*."$fmt" | awk '{print "   " $5 " bytes  " $NF}'
  echo "== read $fmt"
  measure "$ours read $work/ours.$fmt" ours
  measure "$python -c '$pillow_code' read $work/ours.$fmt -" pillow
  measure "$magick $work/ours.$fmt ppm:/dev/null" magick
done
