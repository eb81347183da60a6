#!/usr/bin/env bash
# Rebuilds the fonts and the font licence texts under ui/assets/fonts/ from the packages
# that scripts/install-deps.sh installs:
#   npm    @expo-google-fonts/archivo               Archivo 400/600/700/800 (TrueType), LICENSE_FONT
#   npm    @expo-google-fonts/big-shoulders-display Big Shoulders Display 400/700 (TrueType)
#   npm    @fontsource-variable/archivo             Archivo variable font (latin, weight and width axes)
#   Debian fonts-inter                              Inter 400/600/700/800 (OpenType), copyright file
#   Debian woff2, python3-fonttools                 decompression and instancing
# The output is committed; running this again reproduces it byte for byte.
set -euo pipefail
cd "$(dirname "$0")/../.."

PY=${HC_FONTTOOLS_PYTHON:-/usr/bin/python3}   # Debian's python3, which has fontTools
NPM=node_modules
OUT=ui/assets/fonts
LIC=$OUT/licenses
INTER=/usr/share/fonts/opentype/inter
INTER_COPYRIGHT=/usr/share/doc/fonts-inter/copyright
# Fixed time stamp for the fonts that fontTools writes, so that a rebuild gives the same bytes.
export SOURCE_DATE_EPOCH=1577836800

for need in "$NPM/@expo-google-fonts/archivo" "$NPM/@expo-google-fonts/big-shoulders-display" \
            "$NPM/@fontsource-variable/archivo" "$INTER" "$INTER_COPYRIGHT"; do
  [ -e "$need" ] || { echo "missing $need: run scripts/install-deps.sh" >&2; exit 1; }
done
command -v woff2_decompress >/dev/null || { echo "missing woff2_decompress (Debian woff2)" >&2; exit 1; }
"$PY" -c 'import fontTools' 2>/dev/null || { echo "$PY has no fontTools (Debian python3-fonttools)" >&2; exit 1; }

mkdir -p "$OUT" "$LIC"

# Archivo, four static weights.
A=$NPM/@expo-google-fonts/archivo
cp "$A/400Regular/Archivo_400Regular.ttf"     "$OUT/Archivo-Regular.ttf"
cp "$A/600SemiBold/Archivo_600SemiBold.ttf"   "$OUT/Archivo-SemiBold.ttf"
cp "$A/700Bold/Archivo_700Bold.ttf"           "$OUT/Archivo-Bold.ttf"
cp "$A/800ExtraBold/Archivo_800ExtraBold.ttf" "$OUT/Archivo-ExtraBold.ttf"

# Big Shoulders, two static weights.
B=$NPM/@expo-google-fonts/big-shoulders-display
cp "$B/BigShouldersDisplay_400Regular.ttf" "$OUT/BigShoulders-Regular.ttf"
cp "$B/BigShouldersDisplay_700Bold.ttf"    "$OUT/BigShoulders-Bold.ttf"

# Inter, four static weights.
for w in Regular SemiBold Bold ExtraBold; do cp "$INTER/Inter-$w.otf" "$OUT/Inter-$w.otf"; done

# Archivo Condensed Bold: the variable font pinned at weight 700, width 62, renamed so that
# it does not pass itself off as the variable font's default instance (Archivo SemiBold).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$NPM/@fontsource-variable/archivo/files/archivo-latin-wdth-normal.woff2" "$work/var.woff2"
woff2_decompress "$work/var.woff2"
"$PY" -m fontTools.varLib.instancer "$work/var.ttf" wght=700 wdth=62 -o "$work/cond.ttf" \
  >"$work/instancer.log" 2>&1 || { cat "$work/instancer.log" >&2; exit 1; }
"$PY" - "$work/cond.ttf" "$OUT/Archivo_Condensed-Bold.ttf" <<'PYEOF'
import sys
from fontTools.ttLib import TTFont

src, dst = sys.argv[1], sys.argv[2]
font = TTFont(src)
name = font["name"]
version = name.getDebugName(5) or "Version 2.001"
names = {
    1: "Archivo Condensed",
    2: "Bold",
    3: version.replace("Version ", "") + ";OMNI;ArchivoCondensed-Bold",
    4: "Archivo Condensed Bold",
    6: "ArchivoCondensed-Bold",
    13: "This Font Software is licensed under the SIL Open Font License, Version 1.1. "
        "This license is available with a FAQ at: http://scripts.sil.org/OFL",
}
for rec in list(name.names):
    if rec.nameID in (16, 17):
        name.removeNames(nameID=rec.nameID)
for name_id, text in names.items():
    name.setName(text, name_id, 3, 1, 0x409)
os2 = font["OS/2"]
os2.usWeightClass = 700
os2.fsSelection = (os2.fsSelection & ~0x0040) | 0x0020   # bold, not regular
font["head"].macStyle |= 0x0001
font.save(dst)
PYEOF

# Big Shoulders licence: the font's own copyright line, then the SIL OFL 1.1 text as the
# Archivo package ships it (its first line is Archivo's own copyright line, left out here).
{
  "$PY" -c 'import sys; from fontTools.ttLib import TTFont; print(TTFont(sys.argv[1])["name"].getDebugName(0))' \
    "$OUT/BigShoulders-Regular.ttf"
  tail -n +2 "$A/LICENSE_FONT"
} > "$LIC/BigShoulders-OFL.txt"

# Inter licence: the copyright line and the OFL 1.1 stanza of Debian's copyright file
# (a Debian control-style file: continuation lines start with a blank, " ." is an empty line).
awk '
  /^Source: / && source == "" { sub(/^Source: /, ""); source = $0; next }
  /^Files: \*$/ { infiles = 1; next }
  infiles && /^Copyright: / { sub(/^Copyright: /, ""); copyright = $0; infiles = 0; next }
  /^License: OFL-1.1$/ { inlic = 1; next }
  inlic && /^[^ ]/ { inlic = 0 }
  inlic { line = substr($0, 2); if (line == ".") line = ""; body = body line "\n" }
  END {
    if (copyright == "" || body == "") exit 1
    printf "Copyright %s%s\n\n", copyright, (source == "" ? "" : " (" source ")")
    printf "This Font Software is licensed under the SIL Open Font License, Version 1.1.\n\n"
    printf "-----------------------------------------------------------\n"
    printf "SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007\n"
    printf "-----------------------------------------------------------\n\n"
    printf "%s", body
  }
' "$INTER_COPYRIGHT" > "$LIC/Inter-OFL.txt"

echo "fonts written to $OUT"
