#!/usr/bin/env bash
# Times decoding and encoding one 6000 x 4000 photograph-like picture as JPEG (quality
# 80, 2 x 2 chroma sampling) and as PNG (zlib level 5, filter none) with
# `tint-roulette convert` against libjpeg-turbo's djpeg / cjpeg, netpbm's pnmtopng /
# pngtopnm, Pillow, vips and ImageMagick on the same files, and prints the median wall
# time, the peak memory (maximum resident set) and, for PNG, the file sizes.
#
#   bench/compare-jpeg-png.sh [BUILD_DIR]
#
# Decoding writes an uncompressed picture (BMP, PPM or vips's own format), encoding reads
# one, so each command is one codec plus a cheap pass. RUNS (default 5) sets the runs per
# command. Installs what is missing (libjpeg-turbo-progs, netpbm, libvips-tools,
# imagemagick, python3-pil, hyperfine when it can be had).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
runs=${RUNS:-5}
python=/usr/bin/python3  # Debian's, which sees python3-pil

need=()
[[ -x $python ]] && "$python" -c 'import PIL' 2>/dev/null || need+=(python3 python3-pil)
command -v cjpeg >/dev/null || need+=(libjpeg-turbo-progs)
command -v pnmtopng >/dev/null || need+=(netpbm)
command -v vips >/dev/null || need+=(libvips-tools)
command -v convert-im6.q16 >/dev/null || command -v magick >/dev/null || need+=(imagemagick)
[[ -x /usr/bin/time ]] || need+=(time)
command -v hyperfine >/dev/null || need+=(hyperfine)
if ((${#need[@]})); then
  sudo=$([[ $(id -u) -eq 0 ]] || echo sudo)
  $sudo apt-get update -qq
  for pkg in "${need[@]}"; do
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$pkg" >/dev/null || [[ $pkg == hyperfine ]]
  done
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
"$python" -c "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])" "$work/photo.ppm" "$work/photo.bmp"
cjpeg -quality 80 -sample 2x2 "$work/photo.ppm" >"$work/photo.jpg"
pnmtopng -compression=5 -nofilter "$work/photo.ppm" >"$work/photo.png"
vips copy "$work/photo.ppm" "$work/photo.v"

py() { echo "$python -c \"import sys; from PIL import Image; $1\""; }
declare -A cmd label
order=()
add() { order+=("$1"); label[$1]=$2; cmd[$1]=$3; }
add jd-ours "JPEG decode: tint-roulette" "$ours convert $work/photo.jpg $work/jd.bmp"
add jd-djpeg "JPEG decode: djpeg" "djpeg -outfile $work/jd.ppm $work/photo.jpg"
add jd-pillow "JPEG decode: Pillow" "$(py "Image.open(sys.argv[1]).save(sys.argv[2])") $work/photo.jpg $work/jdp.bmp"
add jd-vips "JPEG decode: vips copy" "vips copy $work/photo.jpg $work/jd.v"
add jd-im "JPEG decode: ImageMagick" "${im[*]} $work/photo.jpg BMP3:$work/jdi.bmp"
add je-ours "JPEG encode: tint-roulette" "$ours convert $work/photo.bmp $work/je.jpg"
add je-cjpeg "JPEG encode: cjpeg" "cjpeg -quality 80 -sample 2x2 -outfile $work/je2.jpg $work/photo.ppm"
add je-pillow "JPEG encode: Pillow" "$(py "Image.open(sys.argv[1]).save(sys.argv[2], quality=80)") $work/photo.bmp $work/jep.jpg"
add je-vips "JPEG encode: vips copy" "vips copy $work/photo.v $work/jev.jpg[Q=80]"
add je-im "JPEG encode: ImageMagick" "${im[*]} $work/photo.bmp -quality 80 -sampling-factor 2x2 $work/jei.jpg"
add pd-ours "PNG decode: tint-roulette" "$ours convert $work/photo.png $work/pd.bmp"
add pd-pngtopnm "PNG decode: pngtopnm" "pngtopnm $work/photo.png >$work/pd.ppm"
add pd-pillow "PNG decode: Pillow" "$(py "Image.open(sys.argv[1]).save(sys.argv[2])") $work/photo.png $work/pdp.bmp"
add pd-vips "PNG decode: vips copy" "vips copy $work/photo.png $work/pd.v"
add pd-im "PNG decode: ImageMagick" "${im[*]} $work/photo.png BMP3:$work/pdi.bmp"
add pe-ours "PNG encode: tint-roulette" "$ours convert $work/photo.bmp $work/pe.png"
add pe-pnmtopng "PNG encode: pnmtopng" "pnmtopng -compression=5 -nofilter $work/photo.ppm >$work/pe2.png"
add pe-pillow "PNG encode: Pillow" "$(py "Image.open(sys.argv[1]).save(sys.argv[2], compress_level=5)") $work/photo.bmp $work/pep.png"
add pe-vips "PNG encode: vips copy" "vips copy $work/photo.v $work/pev.png[compression=5,filter=none]"
add pe-im "PNG encode: ImageMagick" "${im[*]} $work/photo.bmp -define png:compression-level=5 -define png:compression-filter=0 $work/pei.png"

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
declare -A seconds peak
for n in "${order[@]}"; do
  bash -c "${cmd[$n]}" >/dev/null 2>&1  # warm-up, and the output files
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f %e -o "$work/t" bash -c "${cmd[$n]}" >/dev/null 2>&1
    cat "$work/t"
  done | median >"$work/m"
  seconds[$n]=$(cat "$work/m")
  /usr/bin/time -v -o "$work/v" bash -c "exec ${cmd[$n]}" >/dev/null 2>&1
  peak[$n]=$(awk -F: '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$work/v")
done

echo
echo "6000 x 4000 picture, median of $runs runs"
printf '%-30s %10s %12s\n' "" "time" "peak memory"
for n in "${order[@]}"; do printf '%-30s %8.3f s %8s MiB\n' "${label[$n]}" "${seconds[$n]}" "${peak[$n]}"; done
ratio() { awk -v a="${seconds[$1]}" -v b="${seconds[$2]}" 'BEGIN {printf "%.2f", a / b}'; }
echo
echo "JPEG decode, ours / djpeg: $(ratio jd-ours jd-djpeg) (goal 1.3 at most)"
echo "JPEG encode, ours / cjpeg: $(ratio je-ours je-cjpeg) (goal 1.3 at most)"
echo "PNG encode, ours / pnmtopng: $(ratio pe-ours pe-pnmtopng) (goal 1.1 at most)"
echo "PNG size, ours / pnmtopng: $(stat -c %s "$work/pe.png") / $(stat -c %s "$work/pe2.png") bytes (goal: no larger)"
