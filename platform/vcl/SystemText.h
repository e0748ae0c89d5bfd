#pragma once
// Text from the system's wide-character APIs as the byte strings the rest of the program passes around,
// for code that must not see a Qt type. Thread tags: [any].

#include <string>
#include <string_view>

namespace vcl {

// UTF-16 (a port's description, say) in the system's 8-bit encoding.
[[nodiscard]] std::string SystemTextFromUtf16(std::u16string_view text);  // [any]

}  // namespace vcl
