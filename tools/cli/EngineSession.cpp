/*
 * Brings the DirectMusic engine up in start() and takes it down in the destructor; two flags
 * record how far start() came, so a failed start undoes only what was done.
 */
#include "tools/cli/EngineSession.h"

#include "platform/dmusic/engine/Engine.h"

namespace cli {

using namespace dmusic;

HRESULT EngineSession::start() {
    engine::RegisterEngineClasses({});
    (void)CoInitialize(nullptr);
    comStarted_ = true;
    HRESULT hr = CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                  IID_IDirectMusicPerformance, performance_.putVoid());
    if (succeeded(hr)) {
        hr = performance_->Init(directMusic_.put(), nullptr, nullptr);
        initialized_ = succeeded(hr);
    }
    // Callers use directMusic() without a null check, so success without the object counts as
    // failure.
    if (succeeded(hr) && !directMusic_) hr = E_FAIL;
    return hr;
}

EngineSession::~EngineSession() {
    if (initialized_) performance_->CloseDown();
    // COM references must be released before CoUninitialize.
    directMusic_.reset();
    performance_.reset();
    if (comStarted_) CoUninitialize();
}

}  // namespace cli
