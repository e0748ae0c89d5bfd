#pragma once
// The designed face of the windows, "ＭＳ Ｐゴシック", is a Windows font. Where it is missing, Qt would
// fall back to a face without Japanese glyphs and show the captions as boxes; the substitutes below
// send it to an installed Japanese gothic face instead.

#include <QStringList>

namespace vcl {

// Installs the substitutes for "ＭＳ Ｐゴシック" and "MS PGothic" (IPAPGothic first, then the other
// installed Japanese gothic faces, proportional ones first), and for "ＭＳ ゴシック" and "MS Gothic"
// (IPAGothic first). Returns the substitutes of "ＭＳ Ｐゴシック". Needs a QGuiApplication.
QStringList InstallFontSubstitutes();  // [main]

}  // namespace vcl
