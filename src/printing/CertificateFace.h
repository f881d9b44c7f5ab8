#pragma once

#include <QString>

namespace printing {

// The family certificates are written in. Noto Sans CJK maps compatibility characters such as
// the Kangxi radicals ⽰ and ⼀ to the same glyphs as 示 and 一, and a PDF's text layer then
// names the radical (the first code point of a glyph), so a saved certificate cannot be
// searched for the child's name. The certificate face is that font with those compatibility
// entries taken out of its character map, loaded once as an application font; characters it
// lacks fall back to the system's fonts as usual. Empty when the font cannot be made (the
// system's face is used then).
QString certificateFamily();

}  // namespace printing
