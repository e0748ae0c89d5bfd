#pragma once
// Pictures the program draws itself: the glyphs of the transport speed buttons and the program icon.

#include <QIcon>
#include <QImage>

enum class Glyph { Play, Stop, Pause, First, Prev, Next, Last };

// A small black picture (15 x 9 pixels) on a transparent ground; the disabled look comes from QIcon.
[[nodiscard]] QImage GlyphImage(Glyph glyph);
[[nodiscard]] QIcon GlyphIcon(Glyph glyph);

// The program's icon: a note over sixteen level bars, at 16, 32 and 48 pixels.
[[nodiscard]] QImage ProgramIconImage(int size);
[[nodiscard]] QIcon ProgramIcon();
