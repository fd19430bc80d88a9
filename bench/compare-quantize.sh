#!/usr/bin/env bash
# Times, on one 24-megapixel photograph-like picture, this project's quantizer (a
# 256-colour palette built and every pixel mapped, through the quantize_file bench
# program) against Pillow's fast octree (Image.quantize(256, method=2), no dithering) and
# GraphicsMagick (gm convert IN -colors 256 OUT), and prints the medians side by side:
# whole commands (reading the picture included), and where a tool can say so, the
# quantization alone. Ours runs on all cores and on one (TINT_ROULETTE_THREADS=1), and
# the ratio of the two is printed (the indexes must be the same: the checksums say so).
#
#   bench/compare-quantize.sh [BUILD_DIR] [PHOTO]
#
# BUILD_DIR defaults to build. PHOTO, any picture GraphicsMagick reads, replaces the
# synthetic 6000 x 4000 photograph. RUNS (default 7) sets the runs per tool.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
photo_in=${2:-}
runs=${RUNS:-7}
python=/usr/bin/python3  # Debian's, which sees python3-pil

# Tools: Pillow and GraphicsMagick are required, hyperfine is used when it can be had.
need=()
[[ -x $python ]] && "$python" -c 'import PIL' 2>/dev/null || need+=(python3 python3-pil)
command -v gm >/dev/null || need+=(graphicsmagick)
command -v hyperfine >/dev/null || need+=(hyperfine)
if ((${#need[@]})); then
  sudo=$([[ $(id -u) -eq 0 ]] || echo sudo)
  $sudo apt-get update -qq
  for pkg in "${need[@]}"; do  # hyperfine may be missing: a loop of /usr/bin/time stands in
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$pkg" >/dev/null || [[ $pkg == hyperfine ]]
  done
fi

if [[ ! -x $build/bench/quantize_file ]]; then
  cmake -S "$top" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target quantize_file
fi
ours=$build/bench/quantize_file

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo=$work/photo.ppm
if [[ -n $photo_in ]]; then
  gm convert "$photo_in" -depth 8 "ppm:$photo"
else
  "$ours" --make 6000 4000 "$photo"
fi

pillow_code="
import sys, time
from PIL import Image
im = Image.open(sys.argv[1]); im.load()
t = time.perf_counter()
q = im.quantize(256, method=2, dither=0); q.load()
print('%.4f s' % (time.perf_counter() - t))
"
cmd_ours="$ours $photo"
cmd_ours1="env TINT_ROULETTE_THREADS=1 $ours $photo"
cmd_pillow="$python -c \"$pillow_code\" $photo"
cmd_gm="gm convert $photo -colors 256 $work/gm-out.ppm"

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Whole commands.
declare -A whole
if command -v hyperfine >/dev/null; then
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/times.json" \
    -n ours "$cmd_ours" -n ours1 "$cmd_ours1" -n pillow "$cmd_pillow" -n gm "$cmd_gm" >&2
  while read -r name value; do whole[$name]=$value; done < <("$python" -c "
import json, sys
for r in json.load(open(sys.argv[1]))['results']:
    print(r['command'], r['median'])" "$work/times.json")
else
  for name in ours ours1 pillow gm; do
    var=cmd_$name
    for ((i = 0; i < runs; i++)); do
      if [[ -x /usr/bin/time ]]; then
        /usr/bin/time -f %e -o "$work/t" bash -c "${!var}" >/dev/null 2>&1
        cat "$work/t"
      else
        TIMEFORMAT=%R
        { time bash -c "${!var}" >/dev/null 2>&1; } 2>&1
      fi
    done | median > "$work/m"
    whole[$name]=$(cat "$work/m")
  done
fi

# The quantization alone, as each program measures it.
inside_ours=$(for ((i = 0; i < runs; i++)); do $cmd_ours | awk '{print $1}'; done | median)
inside_ours1=$(for ((i = 0; i < runs; i++)); do $cmd_ours1 | awk '{print $1}'; done | median)
inside_pillow=$(for ((i = 0; i < runs; i++)); do bash -c "$cmd_pillow" | awk '{print $1}'; done | median)
checksum=$($cmd_ours | awk '{print $4}')
checksum1=$($cmd_ours1 | awk '{print $4}')
[[ $checksum == "$checksum1" ]] || echo "warning: one thread gave other indexes ($checksum1)" >&2

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo
echo "24-megapixel picture, 256 colours, median of $runs runs (indexes checksum $checksum)"
printf '%-34s %14s %18s\n' "" "whole command" "quantizing alone"
printf '%-34s %12.3f s %16.3f s\n' "this project (build + map)" "${whole[ours]}" "$inside_ours"
printf '%-34s %12.3f s %16.3f s\n' "this project on 1 thread" "${whole[ours1]}" "$inside_ours1"
printf '%-34s %12.3f s %16.3f s\n' "Pillow fast octree, no dither" "${whole[pillow]}" "$inside_pillow"
printf '%-34s %12.3f s %18s\n' "GraphicsMagick -colors 256" "${whole[gm]}" "-"
echo "ours on all cores / on 1 thread, quantizing alone: $(ratio "$inside_ours" "$inside_ours1") (goal 0.6 at most)"
echo "ours / Pillow: $(ratio "${whole[ours]}" "${whole[pillow]}") whole, $(ratio "$inside_ours" "$inside_pillow") alone;" \
  "ours / GraphicsMagick: $(ratio "${whole[ours]}" "${whole[gm]}") whole"
