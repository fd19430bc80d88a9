#!/usr/bin/env bash
# Times one Randomize press on a 6000 x 4000 JPEG (load, hue turn, save as JPEG) with
# `tint-roulette randomize IN.jpg OUT.jpg` against ImageMagick's
# `convert IN.jpg -modulate 100,100,H OUT.jpg` on one thread, and vips's less exact 8-bit
# HSV turn for reference, and prints the median wall time and the peak memory.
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
if [[ ! -x $ours || ! -x $build/bench/quantize_file ]]; then
  cmake -S "$top" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target tintroulette quantize_file
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/quantize_file" --make 6000 4000 "$work/photo.ppm"
cjpeg -quality 80 -sample 2x2 -outfile "$work/photo.jpg" "$work/photo.ppm"
rm "$work/photo.ppm"

declare -A cmd label
order=(ours im vips)
label[ours]="tint-roulette randomize"
cmd[ours]="$ours randomize --seed 7 $work/photo.jpg $work/ours.jpg"
# A hue turn of 90 degrees: ImageMagick's hue argument is 100 + degrees x 100 / 180.
label[im]="ImageMagick -modulate (1 thread)"
cmd[im]="env MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 ${im[*]} $work/photo.jpg -modulate 100,100,150 -quality 80 $work/im.jpg"
label[vips]="vips 8-bit HSV turn (1 thread)"
cmd[vips]="env VIPS_CONCURRENCY=1 sh -c 'vips colourspace $work/photo.jpg $work/hsv.v hsv && vips linear $work/hsv.v $work/turned.v \"1 1 1\" \"64 0 0\" --uchar && vips colourspace $work/turned.v $work/vips.jpg[Q=80] srgb'"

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

echo
echo "One hue turn of a 6000 x 4000 JPEG (load, turn, save), median of $runs runs"
printf '%-34s %10s %12s\n' "" "time" "peak memory"
for n in "${order[@]}"; do printf '%-34s %8.3f s %8s MiB\n' "${label[$n]}" "${seconds[$n]}" "${peak[$n]}"; done
awk -v a="${seconds[ours]}" -v b="${seconds[im]}" -v m="${peak[ours]}" \
  'BEGIN {printf "ours / ImageMagick: %.2f (goal 0.75 at most); our peak memory %d MiB (goal below 170)\n", a / b, m}'
