#pragma once
// The engine's diagnostic channel for music-engine results: a call-site label and the English text of a
// result code go to the debug output. It shows nothing to the user and decides nothing: every caller
// chooses its own flow from the code. [any]

#include <string>

#include "platform/dmusic/Com.h"

// The explanation of a result code; "Unknown Error on DMusic method" for a code it does not know.
[[nodiscard]] const char* ResultText(dmusic::HRESULT result);

// Writes label (when not empty) and then the text of result, as two separate debug-output writes, so a
// viewer shows the call site on its own line above the explanation.
void ReportResult(dmusic::HRESULT result, const std::string& label);
