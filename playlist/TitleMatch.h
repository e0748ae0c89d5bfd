#pragma once
// How a playlist title is found again: the comparison of the list view's find.

#include <string_view>

// Whole-text comparison of two titles that ignores the case of ASCII letters. Only single-byte
// characters are folded: in a Shift-JIS title the second byte of a double-byte character may have the
// value of an ASCII letter ("ア" is 0x83 0x41) and is compared as it is. A title that is valid UTF-8 is
// walked as UTF-8 instead, where no byte of a multi-byte character looks like ASCII.
[[nodiscard]] bool SameTitleIgnoringCase(std::string_view a, std::string_view b);
