# Sets every glyph's left side bearing to its outline's left edge: the
# condensed cuts carry a few that differ by a unit, and the box's scaler,
# like the rasterisers it follows, places outlines by their bearing.
import sys

from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1], recalcBBoxes=False)
glyf, hmtx = font["glyf"], font["hmtx"]
for name in font.getGlyphOrder():
    glyph = glyf[name]
    if glyph.numberOfContours > 0:
        advance, lsb = hmtx[name]
        if lsb != glyph.xMin:
            hmtx[name] = (advance, glyph.xMin)
font.save(sys.argv[1])
