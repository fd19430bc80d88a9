#!/usr/bin/env bash
# Times whole commands on one 6000 x 4000 photograph-like picture, side by side with
# other tools, and prints median wall times.
#
#   bench/compare-codecs.sh [BUILD_DIR] [PICTURE]
#
# BUILD_DIR defaults to build. PICTURE, any picture Pillow reads, replaces the synthetic
# photograph. FORMATS (default "bmp tiff") chooses the parts:
#
#   bmp   loading and saving a 24-bit BMP with `tint-roulette convert IN.bmp OUT.bmp`
#         against GraphicsMagick (gm convert), ImageMagick (convert) and Pillow
#         (Image.open().save()), with the peak memory (maximum resident set,
#         /usr/bin/time -v) of each.
#   tiff  encoding an uncompressed TIFF with `tint-roulette convert IN.tif OUT.tif --set
#         TIFF_Compression=...` as uncompressed, LZW with horizontal differencing,
#         PackBits and Deflate (zlib's default level 6, no differencing), and a 1-bit
#         page (the picture thresholded at 50 %) as CCITT Group 4, against libtiff's
#         tiffcp (-c none, lzw:2, packbits, zip:p6 with zlib and with libdeflate, g4)
#         and ImageMagick (-compress None/LZW/RLE/Zip/Group4); then decoding each of
#         tiffcp's files with `tint-roulette convert X.tif OUT.bmp` against
#         `tiffcp -c none X.tif OUT.tif` and ImageMagick to BMP. Every tool writes the
#         rows per strip ours does (about 512 KB). Prints the output sizes and the
#         ratios ours / tiffcp.
#
# RUNS (default 7) sets the runs per command. Installs what is missing (graphicsmagick,
# imagemagick, libtiff-tools, python3-pil, hyperfine when it can be had).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
picture_in=${2:-}
runs=${RUNS:-7}
formats=" ${FORMATS:-bmp tiff} "
python=/usr/bin/python3  # Debian's, which sees python3-pil
export LC_ALL=C          # a decimal point in $EPOCHREALTIME and printf

need=()
[[ -x $python ]] && "$python" -c 'import PIL' 2>/dev/null || need+=(python3 python3-pil)
[[ $formats != *" bmp "* ]] || command -v gm >/dev/null || need+=(graphicsmagick)
[[ $formats != *" tiff "* ]] || command -v tiffcp >/dev/null || need+=(libtiff-tools)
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

# Warns about each later file whose pixels differ from the first one's.
same_pixels() {
  "$python" - "$@" <<'EOF'
import sys
from PIL import Image
ref = Image.open(sys.argv[1]).convert('RGB').tobytes()
for other in sys.argv[2:]:
    if Image.open(other).convert('RGB').tobytes() != ref:
        print('warning: %s holds other pixels than %s' % (other, sys.argv[1]), file=sys.stderr)
EOF
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

bench_bmp() {
  declare -A cmd
  cmd[ours]="$ours convert $photo $work/ours.bmp"
  cmd[gm]="gm convert $photo BMP3:$work/gm.bmp"
  cmd[im]="${im[*]} $photo BMP3:$work/im.bmp"
  cmd[pillow]="$python -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])\" $photo $work/pillow.bmp"
  names=(ours gm im pillow)
  declare -A label=([ours]="tint-roulette convert" [gm]="GraphicsMagick gm convert" [im]="ImageMagick ${im[*]}"
                    [pillow]="Pillow open + save")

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
  same_pixels "$work"/ours.bmp "$work"/gm.bmp "$work"/im.bmp "$work"/pillow.bmp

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
}

# Median wall time in seconds of RUNS runs of a shell command, after one warm-up run.
time_median() {
  bash -c "$1" >/dev/null 2>&1  # warm-up, and the output file
  for ((i = 0; i < runs; i++)); do
    local t0=$EPOCHREALTIME
    bash -c "$1" >/dev/null 2>&1
    local t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f\n", b - a}'
  done | median
}

bench_tiff() {
  local tiff=$work/tiff
  mkdir -p "$tiff"
  # The inputs: the picture as an uncompressed RGB TIFF, and a 1-bit page made from it.
  "$ours" convert "$photo" "$tiff/photo.tif" --set TIFF_Compression=ioTIFF_UNCOMPRESSED
  "${im[@]}" "$photo" -colorspace Gray -threshold 50% -type bilevel -compress None "$tiff/page.bmp"
  "$ours" convert "$tiff/page.bmp" "$tiff/page.tif" --set TIFF_Compression=ioTIFF_UNCOMPRESSED
  rows() { tiffinfo "$1" 2>/dev/null | awk '/Rows\/Strip/ {print $NF; exit}'; }
  local rgb_rows page_rows
  rgb_rows=$(rows "$tiff/photo.tif")
  page_rows=$(rows "$tiff/page.tif")

  # name, label, input, our compression, tiffcp's, ImageMagick's
  local schemes=(
    "none|uncompressed|photo|ioTIFF_UNCOMPRESSED|none|None"
    "lzw|LZW + predictor|photo|ioTIFF_LZW|lzw:2|LZW -define tiff:predictor=2"
    "packbits|PackBits|photo|ioTIFF_PACKBITS|packbits|RLE"
    "zip|Deflate level 6|photo|ioTIFF_ZIP|zip:p6:s0|Zip -quality 60 -define tiff:predictor=1"
    "g4|CCITT G4, 1 bit|page|ioTIFF_G4FAX|g4|Group4"
  )
  declare -A cmd label seconds
  local order=() name what input ourc tiffc imc r
  add() { order+=("$1"); label[$1]=$2; cmd[$1]=$3; }
  for s in "${schemes[@]}"; do
    IFS='|' read -r name what input ourc tiffc imc <<<"$s"
    r=$([[ $input == page ]] && echo "$page_rows" || echo "$rgb_rows")
    add "e-$name-ours" "$what: tint-roulette" \
      "$ours convert $tiff/$input.tif $tiff/e-$name-ours.tif --set TIFF_Compression=$ourc"
    add "e-$name-tiffcp" "$what: tiffcp -c $tiffc" "tiffcp -c $tiffc -r $r $tiff/$input.tif $tiff/e-$name-tiffcp.tif"
    if [[ $name == zip ]]; then
      add "e-$name-tiffcp1" "$what: tiffcp -c zip:p6 (libdeflate)" \
        "tiffcp -c zip:p6:s1 -r $r $tiff/$input.tif $tiff/e-$name-tiffcp1.tif"
    fi
    add "e-$name-im" "$what: ImageMagick" \
      "${im[*]} $tiff/$input.tif -compress $imc -define tiff:rows-per-strip=$r $tiff/e-$name-im.tif"
  done
  for s in "${schemes[@]}"; do
    IFS='|' read -r name what input ourc tiffc imc <<<"$s"
    local from=$tiff/e-$name-tiffcp.tif
    add "d-$name-ours" "$what: tint-roulette" "$ours convert $from $tiff/d-$name-ours.bmp"
    add "d-$name-tiffcp" "$what: tiffcp -c none" "tiffcp -c none $from $tiff/d-$name-tiffcp.tif"
    add "d-$name-im" "$what: ImageMagick" "${im[*]} $from BMP3:$tiff/d-$name-im.bmp"
  done

  local n
  for n in "${order[@]}"; do
    seconds[$n]=$(time_median "${cmd[$n]}")
  done

  # Every file must hold the input's pixels.
  for s in "${schemes[@]}"; do
    IFS='|' read -r name what input ourc tiffc imc <<<"$s"
    same_pixels "$tiff/$input.tif" "$tiff"/e-"$name"-*.tif "$tiff"/d-"$name"-*
  done

  ratio() { awk -v a="${seconds[$1]}" -v b="${seconds[$2]}" 'BEGIN {printf "%.2f", a / b}'; }
  bytes() { stat -c %s "$tiff/$1.tif"; }
  echo
  echo "TIFF $size (24 bits, $rgb_rows rows a strip; the 1-bit page $page_rows rows a strip), median of $runs runs"
  printf '%-52s %10s %14s\n' "encode" "time" "size"
  for n in "${order[@]}"; do
    if [[ $n == e-* ]]; then printf '%-52s %8.3f s %14s\n' "${label[$n]}" "${seconds[$n]}" "$(bytes "$n")"; fi
  done
  printf '%-52s %10s\n' "decode (tiffcp's file)" "time"
  for n in "${order[@]}"; do
    if [[ $n == d-* ]]; then printf '%-52s %8.3f s\n' "${label[$n]}" "${seconds[$n]}"; fi
  done
  echo
  echo "ours / tiffcp            encode time  encode size  decode time"
  for s in "${schemes[@]}"; do
    IFS='|' read -r name what input ourc tiffc imc <<<"$s"
    printf '%-24s %12s %12s %12s\n' "$what" "$(ratio "e-$name-ours" "e-$name-tiffcp")" \
      "$(awk -v a="$(bytes "e-$name-ours")" -v b="$(bytes "e-$name-tiffcp")" 'BEGIN {printf "%.3f", a / b}')" \
      "$(ratio "d-$name-ours" "d-$name-tiffcp")"
  done
  echo "Deflate, ours / tiffcp with libdeflate: time $(ratio e-zip-ours e-zip-tiffcp1)," \
    "size $(awk -v a="$(bytes e-zip-ours)" -v b="$(bytes e-zip-tiffcp1)" 'BEGIN {printf "%.3f", a / b}')"
  echo "Goals: LZW encode 1.2 at most; decoding LZW and PackBits and reading uncompressed 1.0 at most;" \
    "Deflate against tiffcp with libdeflate: time 1.0 at most, size 1.03 at most"
}

for f in $formats; do
  case $f in
    bmp) bench_bmp ;;
    tiff) bench_tiff ;;
    *) echo "unknown format '$f' in FORMATS" >&2; exit 2 ;;
  esac
done
