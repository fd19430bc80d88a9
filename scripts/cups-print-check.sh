#!/usr/bin/env bash
# Prints a photograph from Tint Roulette through a real CUPS queue and checks the page.
#   scripts/cups-print-check.sh [BUILD_DIR] [PICTURE]
# Installs cups and printer-driver-cups-pdf when missing, starts cupsd when it is not
# running, adds the PDF queue "TintRoulettePDF" (cups-pdf), starts the program on a
# virtual display with the picture, presses "Print" and then "OK" in the print dialog
# with its default settings, waits for the PDF that cups-pdf writes and checks that the
# picture is fitted inside the 1-inch margins and centred. Needs root for the package
# installation and for cupsd. Exits 0 when the page is right.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
picture=${2:-$top/samples/sample.bmp}
program=$build/src/app/tint-roulette
queue=TintRoulettePDF
[ -x "$program" ] || { echo "no program at $program (build first)"; exit 2; }

need=()
for pkg in cups printer-driver-cups-pdf xvfb xauth xdotool imagemagick poppler-utils; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if ((${#need[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# Whatever this script set up goes again when it ends, whichever way it ends.
started_cupsd=
marker=
cleanup() {
  [ -n "$marker" ] && rm -f "$marker"
  lpadmin -x "$queue" 2>/dev/null || true
  [ -n "$started_cupsd" ] && kill "$started_cupsd" 2>/dev/null || true
}
trap cleanup EXIT
if ! lpstat -r 2>/dev/null | grep -q 'is running'; then
  echo "starting cupsd"
  cupsd -f &
  started_cupsd=$!
  for _ in $(seq 50); do lpstat -r 2>/dev/null | grep -q 'is running' && break; sleep 0.2; done
fi
ppd=$(lpinfo -m | awk '/CUPS-PDF_opt/ {print $1; exit}')
[ -n "$ppd" ] || ppd=$(lpinfo -m | awk 'tolower($0) ~ /cups-pdf/ {print $1; exit}')
lpadmin -p "$queue" -E -v cups-pdf:/ -m "$ppd"
cupsenable "$queue"
cupsaccept "$queue"

marker=$(mktemp)
shots=$build/cups-print
mkdir -p "$shots"
# The program prints to the default destination; PRINTER makes it this queue for this run only.
PRINTER=$queue xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -e
  "$1" "$2" &
  app=$!
  trap "kill $app 2>/dev/null || true" EXIT
  for _ in $(seq 50); do win=$(xdotool search --name "^Tint Roulette" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.2; done
  sleep 1
  # The toolbar button "Print" (45 x 45 at 104, 3 in the window).
  xdotool mousemove --window "$win" 126 25 click 1
  for _ in $(seq 50); do dlg=$(xdotool search --name "^Print Preview$" 2>/dev/null | head -1) && [ -n "$dlg" ] && break; sleep 0.2; done
  [ -n "$dlg" ] || { echo "the print dialog did not open"; exit 1; }
  sleep 1
  import -window root "$3/dialog.png"
  xdotool windowactivate --sync "$dlg" key Return 2>/dev/null || xdotool key Return
  sleep 2
' _ "$program" "$picture" "$shots"

echo "waiting for the queue"
pdf=
for _ in $(seq 120); do
  pdf=$(find /var/spool/cups-pdf "$HOME/PDF" /root/PDF -name '*.pdf' -newer "$marker" 2>/dev/null | head -1 || true)
  [ -n "$pdf" ] && ! lpstat -o "$queue" 2>/dev/null | grep -q . && break
  sleep 0.5
done
[ -n "$pdf" ] || { echo "FAIL: cups-pdf wrote no PDF"; lpstat -l -o "$queue" || true; exit 1; }
echo "PDF: $pdf"
pdftoppm -r 50 -gray -singlefile "$pdf" "$shots/page"
cp "$pdf" "$shots/page.pdf"

python3 - "$shots/page.pgm" "$picture" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
fields, at = [], 0
while len(fields) < 4:  # P5 width height maxval
    while data[at:at + 1].isspace(): at += 1
    end = at
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[at:end]); at = end
at += 1
w, h = int(fields[1]), int(fields[2])
pix = data[at:at + w * h]
xs, ys = [], []
for y in range(h):
    row = pix[y * w:(y + 1) * w]
    dark = [x for x in range(w) if row[x] < 245]
    if dark: xs += [dark[0], dark[-1]]; ys.append(y)
dpi = 50.0
if not xs: print("FAIL: the page is blank"); sys.exit(1)
left, right, top, bottom = min(xs) / dpi, (max(xs) + 1) / dpi, min(ys) / dpi, (max(ys) + 1) / dpi
pw, ph = w / dpi, h / dpi
# The picture's aspect ratio from its header (BMP: width and height at bytes 18 and 22).
pic = open(sys.argv[2], 'rb').read(26)
aspect = struct.unpack('<i', pic[18:22])[0] / abs(struct.unpack('<i', pic[22:26])[0])
print(f"page {pw:.2f} x {ph:.2f} in; picture from ({left:.2f}, {top:.2f}) to ({right:.2f}, {bottom:.2f}) in, "
      f"{right - left:.2f} x {bottom - top:.2f} in")
# Fit to page inside 1-inch margins, centred; the printable area may start a little
# inside the paper, so allow 0.3 inch.
aw, ah = pw - 2, ph - 2
fw = min(aw, ah * aspect)
ok = (abs((right - left) - fw) < 0.3 and abs((bottom - top) - fw / aspect) < 0.3
      and abs((left + right) / 2 - pw / 2) < 0.3 and abs((top + bottom) / 2 - ph / 2) < 0.3
      and left > 0.7 and right < pw - 0.7)
print("OK: fitted inside the margins and centred" if ok else "FAIL: wrong placement")
sys.exit(0 if ok else 1)
PY
