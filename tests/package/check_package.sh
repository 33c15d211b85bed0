#!/usr/bin/env bash
# Makes the Debian package from a build folder, unpacks it into a scratch root as dpkg would install
# it, and checks the tree: the program, the desktop entry, the icons and the metainfo, each named by
# the desktop id, accepted by desktop-file-validate and appstreamcli, and a Depends field that names
# the libraries the program links.
# Usage: check_package.sh BUILD_DIR SOURCE_DIR DESKTOP_ID VERSION
set -euo pipefail
build="$1" source="$2" id="$3" version="$4"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
deb="$scratch/out/nukarop_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$scratch/out" >&2; echo "FAIL: no $(basename "$deb")" >&2; exit 1; }
root="$scratch/root"
dpkg -x "$deb" "$root"
echo "unpacked $(basename "$deb"):"
(cd "$root" && find . -type f | sort)

share="$root/usr/share"
[ -x "$root/usr/bin/nukarop" ] || fail "usr/bin/nukarop missing or not executable"

desktop="$share/applications/$id.desktop"
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $id.desktop"
  grep -qx "Icon=$id" "$desktop" || fail "the desktop entry's Icon is not $id"
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  [ -x "$root/usr/bin/${exec_line%% *}" ] || fail "Exec=$exec_line is not a program in usr/bin"
  ! grep -q '^MimeType=' "$desktop" || fail "the desktop entry offers to open files, which the program cannot take"
else
  fail "usr/share/applications/$id.desktop missing"
fi

for size in 16 32 48 64; do
  icon="$share/icons/hicolor/${size}x${size}/apps/$id.png"
  if [ ! -f "$icon" ]; then
    fail "no $size px icon"
    continue
  fi
  seen=$(identify -format '%m %wx%h' "$icon" 2>&1) || true
  [ "$seen" = "PNG ${size}x${size}" ] || fail "the $size px icon is '$seen'"
done
# The 32 px icon is the logo of the version button pixel for pixel (the window's own differs only in
# the lettering's colour).
icon32="$share/icons/hicolor/32x32/apps/$id.png"
if [ -f "$icon32" ]; then
  differ=$(compare -metric AE "$icon32" "$source/resources/pictures/logo_black.xpm" null: 2>&1) || true
  [ "$differ" = 0 ] || fail "the 32 px icon differs from logo_black.xpm in $differ pixels"
fi

metainfo="$share/metainfo/$id.metainfo.xml"
if [ -f "$metainfo" ]; then
  # The tree check also finds the desktop entry that the metainfo launches.
  appstreamcli validate-tree --no-net "$root" || fail "appstreamcli rejects the installed tree"
  grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
else
  fail "usr/share/metainfo/$id.metainfo.xml missing"
fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6core6 libqt6gui6 libqt6widgets6 'libqscintilla2-qt6-[0-9]+' 'libicu[0-9]+'; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends names no $lib"
done

[ "$failures" -eq 0 ] || exit 1
echo "package checks passed"
