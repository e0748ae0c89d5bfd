#pragma once
// Choices the program makes for the engine before it starts: set by the application on the main thread
// before the performance is created, read by the engine when it creates its ports.

#include <string>

namespace dmusic {

struct EngineOptions {
    std::string soundFontSetting;  // the "SoundFont" setting; empty when not set
};

void SetEngineOptions(const EngineOptions& options);  // [main]
[[nodiscard]] EngineOptions GetEngineOptions();       // [any]

}  // namespace dmusic
