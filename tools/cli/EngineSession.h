#pragma once
// The engine as the commands that play or list ports start it: the engine's classes registered, COM
// initialised, a performance made and initialised with its DirectMusic object. Closed down when it goes.

#include "platform/dmusic/DMusic.h"

namespace cli {

class EngineSession {
public:
    EngineSession() = default;
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // S_OK when the performance and its DirectMusic object are there; the engine's error code otherwise.
    [[nodiscard]] dmusic::HRESULT start();
    [[nodiscard]] dmusic::IDirectMusicPerformance* performance() const { return performance_.get(); }
    [[nodiscard]] dmusic::IDirectMusic* directMusic() const { return directMusic_.get(); }

private:
    bool comStarted_ = false;
    bool initialized_ = false;
    dmusic::Ref<dmusic::IDirectMusicPerformance> performance_;
    dmusic::Ref<dmusic::IDirectMusic> directMusic_;
};

}  // namespace cli
