// STUB: replaced by the glyph layer.
#include "rain/rain.h"
char glyph_text[2];
void draw_glyphs(const BITMAP*, BITMAP*) {}
