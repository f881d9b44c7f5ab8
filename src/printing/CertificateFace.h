#pragma once

#include <QString>

namespace printing {

// The family certificates are written in. Noto Sans CJK maps radicals and compatibility
// characters such as ⽰, ⼀ and ⻓ to the same glyphs as 示, 一 and 长, and a PDF's text layer
// names a glyph by its first code point, so a saved certificate could not be searched for the
// child's name. The certificate face is that font without those entries in its character map
// (where the ideograph has the glyph too), loaded once as an application font; characters it
// lacks fall back to the system's fonts as usual. Empty when the font cannot be made (the
// system's face is used then).
QString certificateFamily();

}  // namespace printing
