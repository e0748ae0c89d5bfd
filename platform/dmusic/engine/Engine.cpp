/*
 * Registers one factory function for each of the three class ids. The performance factory captures
 * its own copy of config, so changing the caller's structure afterwards has no effect; the graph
 * and loader factories take no settings.
 */
#include "platform/dmusic/engine/Engine.h"

#include "platform/dmusic/engine/Performance.h"
#include "platform/dmusic/engine/ToolGraph.h"
#include "platform/dmusic/loader/SmfReader.h"

namespace dmusic::engine {

void RegisterEngineClasses(const EngineConfig& config) {
    RegisterComClass(CLSID_DirectMusicPerformance,
                     [config](REFIID iid, void** object) { return Performance::Create(config, iid, object); });
    RegisterComClass(CLSID_DirectMusicGraph, [](REFIID iid, void** object) { return ToolGraph::Create(iid, object); });
    RegisterComClass(CLSID_DirectMusicLoader, [](REFIID iid, void** object) { return CreateLoaderObject(iid, object); });
}

}  // namespace dmusic::engine
