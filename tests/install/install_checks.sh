#!/bin/sh
# The checks of an install into a staging folder, one per call.
#   install_checks.sh install STAGE CMAKE BUILD_DIR   cmake --install BUILD_DIR with DESTDIR=STAGE/root
#   install_checks.sh uninstall STAGE CMAKE UNINSTALL_SCRIPT MANIFEST   then removes STAGE
#   install_checks.sh CHECK STAGE APP_ID             CHECK: files converter window desktop-entry
#                                                     metainfo man-pages
#   install_checks.sh windows-icon STAGE ICON        the icon the build makes of the SVG
# Exit status 0 passed, 1 failed, 77 skipped (the validator is not installed).
set -eu
check=$1
stage=$2
prefix=/usr/local
root=$stage/root$prefix

fail() {
  echo "install check $check: $*" >&2
  exit 1
}

skip_without() {
  command -v "$1" >/dev/null 2>&1 || { echo "install check $check: $1 is not installed, skipped"; exit 77; }
}

# Fails unless the file's bytes from offset $2, $3 of them, are the hexadecimal digits $4.
expect_bytes_at() {
  got=$(od -An -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n')
  [ "$got" = "$4" ] || fail "$1 has $got at $2, not $4"
}

expect_bytes() {
  expect_bytes_at "$1" 0 "$2" "$3"
}

# A BMP file of 2 x 2 24-bit pixels (rows padded to 8 bytes).
write_small_bitmap() {
  printf 'BM\106\0\0\0\0\0\0\0\66\0\0\0\50\0\0\0\2\0\0\0\2\0\0\0\1\0\30\0\0\0\0\0\20\0\0\0' >"$1"
  printf '\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >>"$1"
  printf '\377\0\0\0\377\0\0\0\0\0\377\377\377\377\0\0' >>"$1"
}

case $check in
install)
  cmake=$3
  build=$4
  rm -rf "$stage"
  mkdir -p "$stage"
  DESTDIR=$stage/root "$cmake" --install "$build" --prefix "$prefix" --component Unspecified >"$stage/install.log" ||
    { cat "$stage/install.log" >&2; fail "cmake --install failed"; }
  ;;
uninstall)
  cmake=$3
  DESTDIR=$stage/root "$cmake" -DMANIFEST="$5" -P "$4" >"$stage/uninstall.log" ||
    { cat "$stage/uninstall.log" >&2; fail "the uninstall script failed"; }
  left=$(find "$stage/root" -type f)
  [ -z "$left" ] || fail "left after uninstalling: $left"
  rm -rf "$stage"
  ;;
files)
  app_id=$3
  for file in bin/pictavo bin/pictavo-convert; do
    [ -x "$root/$file" ] || fail "$file is not installed as a program"
  done
  for file in share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
      share/icons/hicolor/scalable/apps/$app_id.svg share/man/man1/pictavo.1 share/man/man1/pictavo-convert.1 \
      share/locale/de/LC_MESSAGES/pictavo.mo share/locale/de/LC_MESSAGES/pictavo-rtl.mo \
      share/locale/de/LC_MESSAGES/pictavo-units.mo share/locale/de/LC_MESSAGES/pictavo-graphics.mo; do
    [ -f "$root/$file" ] || fail "$file is not installed"
  done
  # The theme's sizes of the icon, rendered from the SVG by the build: PNG files (RGBA) of
  # their side.
  for side in 16 24 32 48 64 128 256; do
    icon=$root/share/icons/hicolor/${side}x$side/apps/$app_id.png
    [ -f "$icon" ] || fail "no icon of $side pixels"
    hex=$(printf '%08x' "$side")
    expect_bytes_at "$icon" 0 8 89504e470d0a1a0a
    expect_bytes_at "$icon" 16 10 "$hex${hex}0806"
  done
  # The licence in Debian's machine-readable copyright format, with the whole MIT text.
  copyright=$root/share/doc/pictavo/copyright
  [ -f "$copyright" ] || fail "share/doc/pictavo/copyright is not installed"
  head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
  for line in 'Files: \*' 'Copyright: 2026 The Pictavo developers' 'License: MIT' ' Permission is hereby granted, .*' \
      ' \.' ' SOFTWARE\.'; do
    grep -qx "$line" "$copyright" || fail "the copyright file has no line '$line'"
  done
  # A line not indented would end the licence's paragraph and cut its text.
  unindented=$(sed -n '/^License: MIT$/,$p' "$copyright" | tail -n +2 | grep -v '^ ' || true)
  [ -z "$unindented" ] || fail "the licence text in the copyright file is cut at: $unindented"
  # The catalogs share their folder with every other program's: each carries our name.
  for catalog in "$root"/share/locale/*/LC_MESSAGES/*.mo; do
    case ${catalog##*/} in
    pictavo.mo | pictavo-*.mo) ;;
    *) fail "catalog ${catalog#"$root"/} does not carry the program's name" ;;
    esac
  done
  # Nothing outside the prefix.
  outside=$(find "$stage/root" -type f ! -path "$root/*")
  [ -z "$outside" ] || fail "installed outside the prefix: $outside"
  ;;
converter)
  convert=$root/bin/pictavo-convert
  work=$stage/converter
  rm -rf "$work"
  mkdir -p "$work"
  version=$("$convert" --version) || fail "--version failed"
  case $version in "pictavo-convert "[0-9]*) ;; *) fail "--version says '$version'" ;; esac

  write_small_bitmap "$work/small.bmp"
  "$convert" "$work/small.bmp" "$work/small.ico" --size 16 || fail "the conversion failed"
  # An icon directory of one image, 16 x 16.
  expect_bytes "$work/small.ico" 8 0000010001001010

  # The installed catalogs are found from the installed program, not from the build tree.
  printf 'not a picture' >"$work/broken.png"
  if LANGUAGE=de "$convert" "$work/broken.png" "$work/broken.ico" 2>"$work/german.txt"; then
    fail "a broken picture was converted"
  fi
  grep -q 'Lesen des PNG-Bildes' "$work/german.txt" || fail "no German message: $(cat "$work/german.txt")"
  if env -u LANGUAGE "$convert" "$work/broken.png" "$work/broken.ico" 2>"$work/english.txt"; then
    fail "a broken picture was converted"
  fi
  grep -q 'Reading PNG image' "$work/english.txt" || fail "no English message: $(cat "$work/english.txt")"
  ;;
window)
  # The installed window starts in German with a picture, saves a screenshot of itself
  # and closes (the program's own screenshot hook), on Qt's offscreen platform.
  work=$stage/window
  rm -rf "$work"
  mkdir -p "$work/config" "$work/home"
  write_small_bitmap "$work/small.bmp"
  # Leaks of the desktop libraries behind the window are not ours.
  XDG_CONFIG_HOME=$work/config HOME=$work/home QT_QPA_PLATFORM=offscreen PICTAVO_SCREENSHOT=$work/shot.png \
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    timeout 60 "$root/bin/pictavo" "$work/small.bmp" /lang:de || fail "the window program failed"
  expect_bytes "$work/shot.png" 8 89504e470d0a1a0a
  ;;
desktop-entry)
  app_id=$3
  skip_without desktop-file-validate
  entry=$root/share/applications/$app_id.desktop
  report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
  [ -z "$report" ] || fail "desktop-file-validate: $report"
  grep -qx 'Exec=pictavo %f' "$entry" || fail "Exec does not open the picture passed"
  grep -qx "Icon=$app_id" "$entry" || fail "Icon is not $app_id"
  grep -q '^Name\[de\]=' "$entry" || fail "no German name"
  grep -q '^Comment\[de\]=' "$entry" || fail "no German comment"
  for type in image/bmp image/gif image/jpeg image/png image/tiff image/svg+xml image/svg+xml-compressed image/webp; do
    grep -q "^MimeType=\(.*;\)\?$type;" "$entry" || fail "MimeType lacks $type"
  done
  ;;
metainfo)
  app_id=$3
  skip_without appstreamcli
  for report in "$(appstreamcli validate --pedantic --strict --no-net "$root/share/metainfo/$app_id.metainfo.xml" 2>&1)" \
      "$(appstreamcli validate-tree --pedantic --strict --no-net "$root" 2>&1)"; do
    # Pedantic hints pass the validator; we keep none.
    if printf '%s\n' "$report" | grep -q '^[EWIP]:\|failed'; then fail "appstreamcli: $report"; fi
  done
  ;;
man-pages)
  skip_without man
  for page in "$root"/share/man/man1/pictavo.1 "$root"/share/man/man1/pictavo-convert.1; do
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || fail "man cannot show $page"
    [ -z "$warnings" ] || fail "man warns about ${page##*/}: $warnings"
    rendered=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES; do
      printf '%s\n' "$rendered" | grep -qx "$section" || fail "${page##*/} has no section $section"
    done
  done
  ;;
windows-icon)
  # Seven 32-bit entries, 16 to 256 pixels (0 in the directory), the largest PNG-compressed.
  icon=$3
  expect_bytes "$icon" 6 000001000700
  entry=6
  for side in 10 18 20 30 40 80 00; do
    expect_bytes_at "$icon" "$entry" 8 "${side}${side}000001002000"
    entry=$((entry + 16))
  done
  offset=$(od -An -tu4 -j $((6 + 6 * 16 + 12)) -N 4 "$icon" | tr -d ' ')
  expect_bytes_at "$icon" "$offset" 8 89504e470d0a1a0a
  ;;
*)
  fail "unknown check"
  ;;
esac
