#!/usr/bin/env bash
# Times loading and saving one 6000 x 4000 24-bit BMP (a photograph-like picture) with
# `tint-roulette convert IN.bmp OUT.bmp` against GraphicsMagick (gm convert), ImageMagick
# (convert) and Pillow (Image.open().save()) on the same file, and prints, side by side,
# the median wall time and the peak memory (maximum resident set, /usr/bin/time -v).
#
#   bench/compare-codecs.sh [BUILD_DIR] [PICTURE]
#
# BUILD_DIR defaults to build. PICTURE, any picture Pillow reads, replaces the synthetic
# photograph. RUNS (default 7) sets the runs per tool. Installs what is missing
# (graphicsmagick, imagemagick, python3-pil, hyperfine when it can be had).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
picture_in=${2:-}
runs=${RUNS:-7}
python=/usr/bin/python3  # Debian's, which sees python3-pil

need=()
[[ -x $python ]] && "$python" -c 'import PIL' 2>/dev/null || need+=(python3 python3-pil)
command -v gm >/dev/null || need+=(graphicsmagick)
command -v convert-im6.q16 >/dev/null || command -v magick >/dev/null || need+=(imagemagick)
[[ -x /usr/bin/time ]] || need+=(time)
command -v hyperfine >/dev/null || need+=(hyperfine)
if ((${#need[@]})); then
  sudo=$([[ $(id -u) -eq 0 ]] || echo sudo)
  $sudo apt-get update -qq
  for pkg in "${need[@]}"; do  # hyperfine may be missing: a loop of /usr/bin/time stands in
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$pkg" >/dev/null || [[ $pkg == hyperfine ]]
  done
fi
# ImageMagick by its own name: "convert" may be another program earlier on the path.
if command -v magick >/dev/null; then im=(magick); else im=(convert-im6.q16); fi

ours=$build/src/app/tint-roulette
if [[ ! -x $ours || ! -x $build/bench/quantize_file ]]; then
  cmake -S "$top" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target tintroulette quantize_file
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo=$work/photo.bmp
if [[ -n $picture_in ]]; then
  "$python" -c "import sys; from PIL import Image; Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])" \
    "$picture_in" "$photo"
else
  "$build/bench/quantize_file" --make 6000 4000 "$work/photo.ppm"
  "$python" -c "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])" "$work/photo.ppm" "$photo"
  rm "$work/photo.ppm"
fi
size=$("$python" -c "import sys; from PIL import Image; print('%dx%d' % Image.open(sys.argv[1]).size)" "$photo")

declare -A cmd
cmd[ours]="$ours convert $photo $work/ours.bmp"
cmd[gm]="gm convert $photo BMP3:$work/gm.bmp"
cmd[im]="${im[*]} $photo BMP3:$work/im.bmp"
cmd[pillow]="$python -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])\" $photo $work/pillow.bmp"
names=(ours gm im pillow)
declare -A label=([ours]="tint-roulette convert" [gm]="GraphicsMagick gm convert" [im]="ImageMagick ${im[*]}"
                  [pillow]="Pillow open + save")

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

declare -A seconds
if command -v hyperfine >/dev/null; then
  args=()
  for n in "${names[@]}"; do args+=(-n "$n" "${cmd[$n]}"); done
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/times.json" "${args[@]}" >&2
  while read -r name value; do seconds[$name]=$value; done < <("$python" -c "
import json, sys
for r in json.load(open(sys.argv[1]))['results']:
    print(r['command'], r['median'])" "$work/times.json")
else
  for n in "${names[@]}"; do
    bash -c "${cmd[$n]}" >/dev/null 2>&1  # warm-up
    for ((i = 0; i < runs; i++)); do
      /usr/bin/time -f %e -o "$work/t" bash -c "${cmd[$n]}" >/dev/null 2>&1
      cat "$work/t"
    done | median >"$work/m"
    seconds[$n]=$(cat "$work/m")
  done
fi

# Peak memory: the largest maximum resident set of three runs, in MiB.
declare -A peak
for n in "${names[@]}"; do
  for ((i = 0; i < 3; i++)); do
    /usr/bin/time -v -o "$work/v" bash -c "exec ${cmd[$n]}" >/dev/null 2>&1
    awk -F: '/Maximum resident set size/ {printf "%.1f\n", $2 / 1024}' "$work/v"
  done | sort -g | tail -1 >"$work/p"
  peak[$n]=$(cat "$work/p")
done

# The outputs must hold the same pixels.
"$python" - "$work"/ours.bmp "$work"/gm.bmp "$work"/im.bmp "$work"/pillow.bmp <<'EOF'
import sys
from PIL import Image
ref = Image.open(sys.argv[1]).convert('RGB').tobytes()
for other in sys.argv[2:]:
    if Image.open(other).convert('RGB').tobytes() != ref:
        print('warning: %s holds other pixels than ours' % other, file=sys.stderr)
EOF

picture_mib=$(awk -v s="$size" 'BEGIN {split(s, d, "x"); printf "%.1f", d[1] * d[2] * 3 / 1048576}')
echo
echo "BMP $size, 24 bits (one picture = $picture_mib MiB); load + save, median of $runs runs"
printf '%-34s %12s %16s\n' "" "time" "peak memory"
for n in "${names[@]}"; do
  printf '%-34s %10.3f s %12s MiB\n' "${label[$n]}" "${seconds[$n]}" "${peak[$n]}"
done
fastest=$(for n in gm im pillow; do echo "${seconds[$n]}"; done | sort -g | head -1)
awk -v a="${seconds[ours]}" -v b="$fastest" -v m="${peak[ours]}" -v p="$picture_mib" \
  'BEGIN {printf "ours / fastest other: %.2f; our peak memory: %.2f pictures\n", a / b, m / p}'
