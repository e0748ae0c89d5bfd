/*
 * Keeps one set of engine options behind a mutex; both functions copy the whole value, so callers
 * share no reference.
 */
#include "platform/dmusic/EngineOptions.h"

#include <mutex>

namespace dmusic {
namespace {
std::mutex optionsMutex;
EngineOptions options;
}  // namespace

void SetEngineOptions(const EngineOptions& value) {
    std::lock_guard lock(optionsMutex);
    options = value;
}

EngineOptions GetEngineOptions() {
    std::lock_guard lock(optionsMutex);
    return options;
}

}  // namespace dmusic
