/*
 * Routes performance messages through an ordered list of tools. Stamping loads the current list
 * without a lock, finds the next tool that takes the message, and writes that tool, this graph and
 * the delivery flag into it. Inserting and removing work under a mutex on a copy of the list,
 * which publish() then makes current. List entries hold plain tool pointers; the references behind
 * them sit in held_ until the destructor.
 */
#include "platform/dmusic/engine/ToolGraph.h"

#include <algorithm>

namespace dmusic::engine {

HRESULT ToolGraph::Create(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    auto* graph = new ToolGraph;
    const HRESULT hr = graph->QueryInterface(iid, object);
    // Drops the creation reference, so the caller's interface holds the only one. If the query
    // failed, this frees the graph.
    graph->Release();
    return hr;
}

ToolGraph::~ToolGraph() {
    for (IDirectMusicTool* tool : held_) tool->Release();
}

HRESULT ToolGraph::QueryInterface(REFIID iid, void** object) {
    return QueryInterfaceFor(this, iid, object, Answers<IDirectMusicGraph>{IID_IDirectMusicGraph},
                             Answers<ToolGraph>{IID_ToolGraph});
}

// Type and channel must both match. Types below 64 take one bit test: type 3 checks mask bit 8.
// Larger types are searched for in the full list.
bool ToolGraph::Entry::takes(const DMUS_PMSG& msg) const {
    if (!allTypes) {
        if (msg.dwType < 64) {
            if ((typeMask & (std::uint64_t{1} << msg.dwType)) == 0) return false;
        } else if (std::find(types.begin(), types.end(), msg.dwType) == types.end()) {
            return false;
        }
    }
    if (!allChannels && std::find(channels.begin(), channels.end(), msg.dwPChannel) == channels.end()) return false;
    return true;
}

bool ToolGraph::empty() const {
    const List* list = current_.load(std::memory_order_acquire);
    return list == nullptr || list->entries.empty();
}

// Finds the first entry at or after from that takes the message, and moves the message's tool and
// graph references to match. With none left, pTool becomes null while pGraph still names this
// graph, and the result is S_OK all the same.
HRESULT ToolGraph::stampAfter(DMUS_PMSG* msg, const List& list, std::size_t from) {
    IDirectMusicTool* next = nullptr;
    DWORD delivery = 0;
    for (std::size_t i = from; i < list.entries.size(); ++i) {
        if (list.entries[i].takes(*msg)) {
            next = list.entries[i].tool;
            delivery = list.entries[i].delivery;
            break;
        }
    }
    // The message owns a reference to its tool, so the new one is taken before the old is
    // released; an unchanged tool needs neither.
    if (next != msg->pTool) {
        if (next != nullptr) next->AddRef();
        if (msg->pTool != nullptr) msg->pTool->Release();
        msg->pTool = next;
    }
    if (msg->pGraph != this) {
        AddRef();
        if (msg->pGraph != nullptr) msg->pGraph->Release();
        msg->pGraph = this;
    }
    // Past the last tool the message keeps the delivery it had: the output stage honours it.
    if (next != nullptr) msg->dwFlags = (msg->dwFlags & ~kDeliveryMask) | delivery;
    return S_OK;
}

HRESULT ToolGraph::StampPMsg(DMUS_PMSG* msg) {
    if (msg == nullptr) return E_POINTER;
    static const List kEmpty;
    // Acquire pairs with the release store in publish(), so the entries are fully visible once the
    // pointer is.
    const List* list = current_.load(std::memory_order_acquire);
    if (list == nullptr) list = &kEmpty;
    std::size_t from = 0;
    if (msg->pTool != nullptr) {
        // A tool this graph does not hold (or no longer holds) has nothing after it.
        from = list->entries.size();
        for (std::size_t i = 0; i < list->entries.size(); ++i) {
            if (list->entries[i].tool == msg->pTool) {
                // The search resumes just past the current tool: if it is entry 0, entry 1 is the
                // first candidate.
                from = i + 1;
                break;
            }
        }
    }
    return stampAfter(msg, *list, from);
}

HRESULT ToolGraph::StampFromStart(DMUS_PMSG* msg) {
    if (msg == nullptr) return E_POINTER;
    static const List kEmpty;
    const List* list = current_.load(std::memory_order_acquire);
    return stampAfter(msg, list == nullptr ? kEmpty : *list, 0);
}

bool ToolGraph::allAtTime() const {
    const List* list = current_.load(std::memory_order_acquire);
    return list == nullptr || list->allAtTime;
}

// Callers hold writeMutex_, which also guards lists_. allAtTime has to be set before the store,
// because readers may use the list from then on; an empty list counts as true.
void ToolGraph::publish(std::unique_ptr<List> list) {
    list->allAtTime = std::all_of(list->entries.begin(), list->entries.end(),
                                  [](const Entry& e) { return e.delivery == DMUS_PMSGF_TOOL_ATTIME; });
    current_.store(list.get(), std::memory_order_release);
    lists_.push_back(std::move(list));
}

HRESULT ToolGraph::InsertTool(IDirectMusicTool* tool, DWORD* pchannels, DWORD count, LONG index) {
    if (tool == nullptr) return E_POINTER;
    if (count > 0 && pchannels == nullptr) return E_POINTER;
    std::lock_guard lock(writeMutex_);
    const List* old = current_.load(std::memory_order_relaxed);
    if (old != nullptr) {
        for (const Entry& e : old->entries) {
            // StampPMsg finds its place by tool pointer, so a second entry for the same tool would
            // make that place ambiguous.
            if (e.tool == tool) return E_INVALIDARG;  // a tool sits in a graph once
        }
    }
    Entry entry;
    entry.tool = tool;
    (void)tool->Init(this);
    DWORD delivery = 0;
    // A failed call or an unknown delivery value leaves the entry at its default,
    // DMUS_PMSGF_TOOL_ATTIME.
    if (succeeded(tool->GetMsgDeliveryType(&delivery)) &&
        (delivery == DMUS_PMSGF_TOOL_IMMEDIATE || delivery == DMUS_PMSGF_TOOL_QUEUE || delivery == DMUS_PMSGF_TOOL_ATTIME)) {
        entry.delivery = delivery;
    }
    DWORD size = 0;
    // If the tool reports no types, more than 1024, or an error, allTypes stays true and it takes
    // every type.
    if (succeeded(tool->GetMediaTypeArraySize(&size)) && size > 0 && size <= 1024) {
        std::vector<DWORD> types(size);
        DWORD* array = types.data();
        if (succeeded(tool->GetMediaTypes(&array, size))) {
            entry.allTypes = false;
            for (const DWORD t : types) {
                if (t < 64) entry.typeMask |= std::uint64_t{1} << t;
            }
            entry.types = std::move(types);
        }
    }
    // A count of 0 means all channels. The array is copied, so the caller needn't keep it.
    if (count > 0) {
        entry.allChannels = false;
        entry.channels.assign(pchannels, pchannels + count);
    }
    auto list = std::make_unique<List>();
    if (old != nullptr) list->entries = old->entries;
    const auto n = static_cast<LONG>(list->entries.size());
    // A negative index counts from the end; one past the end or more appends.
    LONG at = index < 0 ? n + 1 + index : index;
    // With 3 tools, -1 gives 3 and appends, -3 gives 1, and -9 gives -5, clamped to 0. An index of
    // 7 is cut to 3.
    at = std::clamp<LONG>(at, 0, n);
    list->entries.insert(list->entries.begin() + at, std::move(entry));
    // A tool removed and inserted again is already in held_; a second entry isn't added, keeping
    // one AddRef to match the one Release in the destructor.
    if (std::find(held_.begin(), held_.end(), tool) == held_.end()) {
        tool->AddRef();
        held_.push_back(tool);
    }
    publish(std::move(list));
    return S_OK;
}

HRESULT ToolGraph::RemoveTool(IDirectMusicTool* tool) {
    if (tool == nullptr) return E_POINTER;
    std::lock_guard lock(writeMutex_);
    const List* old = current_.load(std::memory_order_relaxed);
    if (old == nullptr) return DMUS_E_NOT_FOUND;
    // The erase is done on a copy, since other threads may be reading the old list. If the tool
    // isn't found, the copy is discarded and nothing is published.
    auto list = std::make_unique<List>(*old);
    const auto it = std::find_if(list->entries.begin(), list->entries.end(), [tool](const Entry& e) { return e.tool == tool; });
    if (it == list->entries.end()) return DMUS_E_NOT_FOUND;
    list->entries.erase(it);
    // The tool's reference stays until the graph goes: a message on its way may still name it.
    publish(std::move(list));
    return S_OK;
}

}  // namespace dmusic::engine
