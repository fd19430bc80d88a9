#!/usr/bin/env bash
# Times one Randomize press on a 6000 x 4000 JPEG (load, hue turn, save as JPEG) with
# `tint-roulette randomize IN.jpg OUT.jpg` on all cores and on one
# (TINT_ROULETTE_THREADS=1) against ImageMagick's `convert IN.jpg -modulate 100,100,H
# OUT.jpg` on one thread and vips's less exact 8-bit HSV turn on one and two threads, and
# prints the median wall time and the peak memory of each, with the ratio ours / vips on
# two threads from the same run. Then three presses in one command (each press after the
# first) and one press in the window, from the click to the repainted view
# (bench/window_press, offscreen).
#
#   bench/compare-hue.sh [BUILD_DIR]
#
# RUNS (default 5) sets the runs per command. Installs what is missing (libjpeg-turbo-progs,
# libvips-tools, imagemagick).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
runs=${RUNS:-5}

need=()
command -v cjpeg >/dev/null || need+=(libjpeg-turbo-progs)
command -v vips >/dev/null || need+=(libvips-tools)
command -v convert-im6.q16 >/dev/null || command -v magick >/dev/null || need+=(imagemagick)
[[ -x /usr/bin/time ]] || need+=(time)
if ((${#need[@]})); then
  sudo=$([[ $(id -u) -eq 0 ]] || echo sudo)
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
if command -v magick >/dev/null; then im=(magick); else im=(convert-im6.q16); fi

ours=$build/src/app/tint-roulette
if [[ ! -x $ours || ! -x $build/bench/quantize_file || ! -x $build/bench/window_press ]]; then
  cmake -S "$top" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target tintroulette quantize_file window_press
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/quantize_file" --make 6000 4000 "$work/photo.ppm"
cjpeg -quality 80 -sample 2x2 -outfile "$work/photo.jpg" "$work/photo.ppm"
rm "$work/photo.ppm"

declare -A cmd label
order=(ours ours1 im vips1 vips2 ours3)
label[ours]="tint-roulette randomize"
cmd[ours]="$ours randomize --seed 7 $work/photo.jpg $work/ours.jpg"
label[ours1]="tint-roulette randomize (1 thread)"
cmd[ours1]="env TINT_ROULETTE_THREADS=1 $ours randomize --seed 7 $work/photo.jpg $work/ours1.jpg"
# A hue turn of 90 degrees: ImageMagick's hue argument is 100 + degrees x 100 / 180.
label[im]="ImageMagick -modulate (1 thread)"
cmd[im]="env MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 ${im[*]} $work/photo.jpg -modulate 100,100,150 -quality 80 $work/im.jpg"
vips_turn() {
  echo "env VIPS_CONCURRENCY=$1 sh -c 'vips colourspace $work/photo.jpg $work/hsv$1.v hsv && vips linear $work/hsv$1.v $work/turned$1.v \"1 1 1\" \"64 0 0\" --uchar && vips colourspace $work/turned$1.v $work/vips$1.jpg[Q=80] srgb'"
}
label[vips1]="vips 8-bit HSV turn (1 thread)"
cmd[vips1]=$(vips_turn 1)
label[vips2]="vips 8-bit HSV turn (2 threads)"
cmd[vips2]=$(vips_turn 2)
label[ours3]="tint-roulette randomize, 3 presses"
cmd[ours3]="$ours randomize --seed 7 --presses 3 $work/photo.jpg $work/ours3.jpg"

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
declare -A seconds peak
for n in "${order[@]}"; do
  bash -c "${cmd[$n]}" >/dev/null 2>&1  # warm-up
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f %e -o "$work/t" bash -c "${cmd[$n]}" >/dev/null 2>&1
    cat "$work/t"
  done | median >"$work/m"
  seconds[$n]=$(cat "$work/m")
  /usr/bin/time -v -o "$work/v" bash -c "exec ${cmd[$n]}" >/dev/null 2>&1
  peak[$n]=$(awk -F: '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$work/v")
done
cmp -s "$work/ours.jpg" "$work/ours1.jpg" || echo "warning: one thread and all cores wrote different files" >&2

# The window: one press from the click to the repainted view, median of 7 presses.
window=$(QT_QPA_PLATFORM=offscreen "$build/bench/window_press" "$work/photo.jpg" 7 2>/dev/null | awk '/median/ {print $(NF - 1)}')
window1=$(TINT_ROULETTE_THREADS=1 QT_QPA_PLATFORM=offscreen "$build/bench/window_press" "$work/photo.jpg" 7 2>/dev/null |
  awk '/median/ {print $(NF - 1)}')

echo
echo "One hue turn of a 6000 x 4000 JPEG (load, turn, save), median of $runs runs"
printf '%-40s %10s %12s\n' "" "time" "peak memory"
for n in "${order[@]}"; do printf '%-40s %8.3f s %8s MiB\n' "${label[$n]}" "${seconds[$n]}" "${peak[$n]}"; done
printf '%-40s %8.1f ms (1 thread: %.1f ms)\n' "window: click to repainted view" "$window" "$window1"
awk -v a="${seconds[ours]}" -v v="${seconds[vips2]}" -v b="${seconds[im]}" -v m="${peak[ours]}" \
  -v a3="${seconds[ours3]}" -v w="$window" \
  'BEGIN {
     printf "ours / vips on 2 threads: %.2f (goal 0.75 at most); ours / ImageMagick: %.2f\n", a / v, a / b
     printf "our peak memory %d MiB (goal below 170); each press after the first %.3f s (goal 0.1 at most)\n", m, (a3 - a) / 2
     printf "window press %.1f ms (goal 150 at most)\n", w
   }'
