#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs: the
# program, a valid desktop entry naming the seven formats' MIME types, the icon at the
# usual hicolor sizes, and a manual page that says what --help says.
#   check-install.sh BUILD_DIR PROGRAM
set -euo pipefail
build=$1
program=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/tint-roulette" ] || fail "bin/tint-roulette missing"
"$prefix/bin/tint-roulette" --version | grep -q '^Tint Roulette ' || fail "the installed program does not run"

desktop=$prefix/share/applications/tint-roulette.desktop
[ -f "$desktop" ] || fail "desktop entry missing"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
for type in image/bmp image/gif image/jpeg image/png image/tiff image/x-tga image/x-pcx; do
  grep -q "^MimeType=.*$type;" "$desktop" || fail "MimeType lacks $type"
done
grep -q '^Exec=tint-roulette %f$' "$desktop" || fail "Exec line"
grep -q '^Icon=tint-roulette$' "$desktop" || fail "Icon line"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in 16 22 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/tint-roulette.png
  [ -f "$icon" ] || fail "icon ${size}x${size} missing"
  [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "icon $size is not a PNG"
  read -r w h < <(od -An -tu1 -j16 -N8 "$icon" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "icon $size is ${w}x${h}"
done

man=$prefix/share/man/man1/tint-roulette.1
[ -f "$man" ] || fail "manual page missing"
grep -q '^\.TH TINT\\-ROULETTE 1' "$man" || fail "manual page header"
# Every command's summary in --help is in the manual page, and so are its option lines.
help=$("$program" --help)
for command in info convert randomize; do
  summary=$(printf '%s\n' "$help" | sed -n "s/^  $command  *//p")
  [ -n "$summary" ] || fail "--help has no line for $command"
  grep -qF -- "$(printf '%s' "$summary" | sed 's/-/\\-/g')" "$man" || fail "manual page lacks: $summary"
  grep -q "^\.SS $command\$" "$man" || fail "manual page has no section for $command"
  while read -r option; do
    grep -qF -- ".B $(printf '%s' "$option" | sed 's/-/\\-/g')" "$man" || fail "manual page lacks option $option"
  done < <("$program" "$command" --help | sed -n 's/^  \(--.*\)$/\1/p')
done
warnings=$(groff -man -Tutf8 -ww -z "$man" 2>&1) || true
[ -z "$warnings" ] || fail "groff: $warnings"
echo "install tree OK: $(cd "$prefix" && find . -type f | wc -l) files"
