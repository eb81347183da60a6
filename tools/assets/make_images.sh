#!/usr/bin/env bash
# Renders the product images, the team badge, the fastest-lap icon and the tyre icons under
# ui/assets/ from the SVG sources in tools/assets/svg/ with rsvg-convert (Debian librsvg2-bin).
# Texts in the sources are set in the program's own Archivo (ui/assets/fonts/, made by
# make_fonts.sh): fontconfig is pointed at that folder alone, so the result does not depend
# on the fonts of the machine. The output is committed.
set -euo pipefail
cd "$(dirname "$0")/../.."

SRC=tools/assets/svg
command -v rsvg-convert >/dev/null || { echo "missing rsvg-convert (Debian librsvg2-bin)" >&2; exit 1; }
[ -f ui/assets/fonts/Archivo-ExtraBold.ttf ] || { echo "run tools/assets/make_fonts.sh first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>$PWD/ui/assets/fonts</dir>
  <cachedir>$work/cache</cachedir>
</fontconfig>
CONF
export FONTCONFIG_FILE="$work/fonts.conf"

mkdir -p ui/assets/img ui/assets/icons ui/assets/tyres

# render SOURCE OUTPUT WIDTH HEIGHT: the source is drawn at its own size, which must match.
render() {
  rsvg-convert --format png --width "$3" --height "$4" -o "$2" "$1"
}

render "$SRC/halcyra_logo.svg"  ui/assets/img/halcyra_logo.png   1264 385
render "$SRC/hc_mark.svg"       ui/assets/img/hc_mark.png        1151 246
render "$SRC/hc_mark_small.svg" ui/assets/img/hc_mark_small.png   460  98
render "$SRC/team_logo.svg"     ui/assets/img/team_logo.png       256 256
render "$SRC/fastest_lap.svg"   ui/assets/icons/fastest_lap.png   128 128

# Tyre icons: one template, the compound's colour and letter filled in.
#        file   letter colour
while read -r file letter colour; do
  sed -e "s/@COLOUR@/$colour/" -e "s/@LETTER@/$letter/" "$SRC/tyre.svg.in" > "$work/$file.svg"
  render "$work/$file.svg" "ui/assets/tyres/$file.png" 80 80
done <<'TYRES'
tyre_s S #FFD21F
tyre_m M #FFD21F
tyre_h H #F2F4F7
tyre_i I #2FC35A
tyre_w W #2F86FF
TYRES

echo "images written to ui/assets/"
