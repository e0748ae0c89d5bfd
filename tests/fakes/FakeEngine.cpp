/*
 * Acts as the DirectMusic COM objects in memory, so a test can read which calls were made and
 * choose their results. The constructor of FakeEngine registers factories for three class IDs; the
 * other objects come out of calls such as Init, CreatePort and GetObject. A typical method writes
 * its call to the shared log, asks the shared script for an HRESULT, and acts only if that allows
 * it. The engine owns the fakes until it is destroyed, so reference counts are mere bookkeeping
 * for Leaks. PMsg memory is tracked apart, in a map that FreePMsg and SendPMsg take entries out
 * of.
 */
#include "tests/fakes/FakeEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace dmusic;

namespace fakes {
namespace {

// The longest result, "0x" with eight digits and the terminator, takes 11 of the 16 characters.
// Zero gives "0x0" and 255 gives "0xff", so tests must spell values in lower case and without
// padding.
std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Reads up to the terminator or max units, whichever comes first, so an unterminated array is not
// overrun. A unit from 0x80 up turns into one '?', which keeps the log text plain ASCII.
std::string Ascii(const WCHAR* text, std::size_t max) {
    std::string out;
    for (std::size_t i = 0; i < max && text[i] != 0; ++i) out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return out;
}

// The port record's GUID carries the port's position in FakeEngine::ports, so ports with the same name
// stay apart.
GUID PortGuid(std::size_t index) {
    // The index goes into the first field: port 0 gets 0xFA4E0000 and port 2 gets 0xFA4E0002.
    // Reordering the ports list between EnumPort and CreatePort would therefore make a GUID name a
    // different port.
    return GUID{0xFA4E0000u + static_cast<std::uint32_t>(index), 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
}

// Leaves guidPort alone, because the GUID depends on the place in the ports list, which is known
// only when EnumPort is called.
FakePortEntry MakePortEntry(std::u16string_view name, DWORD portClass, DWORD flags, DWORD effects) {
    FakePortEntry entry;
    entry.caps.dwSize = sizeof(DMUS_PORTCAPS);
    entry.caps.dwFlags = flags;
    entry.caps.dwClass = portClass;
    entry.caps.dwEffectFlags = effects;
    entry.caps.dwMaxChannelGroups = 1;
    // A name too long for the array is cut to leave one unit for the terminator written below.
    const std::size_t n = std::min(name.size(), std::size(entry.caps.wszDescription) - 1);
    std::copy_n(name.begin(), n, entry.caps.wszDescription);
    entry.caps.wszDescription[n] = 0;
    return entry;
}

}  // namespace

// These names end up in log lines and in the script keys of SetParam, so changing one changes what
// tests have to write. A GUID without an entry here comes out as "other" and can't be told from
// the rest of that kind.
std::string GuidName(const GUID& guid) {
    if (guid == GUID_Download) return "Download";
    if (guid == GUID_Unload) return "Unload";
    if (guid == GUID_StandardMIDIFile) return "StandardMIDIFile";
    if (guid == GUID_DirectMusicAllTypes) return "AllTypes";
    if (guid == GUID_NOTIFICATION_SEGMENT) return "Segment";
    if (guid == GUID_NOTIFICATION_PERFORMANCE) return "Performance";
    if (guid == CLSID_DirectMusicSegment) return "SegmentClass";
    return "other";
}

FakePortEntry OutputPort(std::u16string_view name, DWORD flags, DWORD effects) {
    return MakePortEntry(name, DMUS_PC_OUTPUTCLASS, flags, effects);
}

FakePortEntry InputPort(std::u16string_view name) { return MakePortEntry(name, DMUS_PC_INPUTCLASS, 0, 0); }

// ---- CallLog and Script

void CallLog::add(std::string call) {
    // The observer is copied under the lock and called after it is released. It may then use the
    // log itself, for instance to count calls; with the non-recursive mutex still held that would
    // deadlock. It runs on the thread that made the call, and the call is already in the list by
    // then.
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        times_.push_back(std::chrono::steady_clock::now());
        observer = observer_;
    }
    if (observer) observer(call);
}

std::vector<std::string> CallLog::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Pairs the two lists by position, which works because add and clear change both under one lock.
std::vector<CallLog::TimedCall> CallLog::timedCalls() const {
    std::lock_guard lock(mutex_);
    std::vector<TimedCall> out;
    out.reserve(calls_.size());
    for (std::size_t i = 0; i < calls_.size(); ++i) out.push_back({calls_[i], times_[i]});
    return out;
}

// Replaces the earlier observer; an empty function turns observing off. A call already past the
// lock in add may still reach the old one after this returns, so what that observer captured must
// live long enough.
void CallLog::observe(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

std::vector<std::string> CallLog::matching(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& c : calls_) {
        // substr stops at the end of a call shorter than the prefix, which then simply fails to
        // match. An empty prefix matches every call.
        if (std::string_view(c).substr(0, prefix.size()) == prefix) out.push_back(c);
    }
    return out;
}

// Takes no lock of its own, since indexOf locks the same mutex.
bool CallLog::contains(std::string_view call) const { return indexOf(call) >= 0; }

// Compares whole strings, arguments included: "Performance.GetTime" is found as it stands, but a
// PlaySegment call counts only if its full argument text is given. Use matching to search by
// method name.
int CallLog::count(std::string_view call) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

// Returns the first exact match at or after from, or -1. To check order, pass the earlier call's
// index plus one: after a hit at 4, from = 5 finds only later calls. A negative from counts as 0,
// so the -1 of a failed search restarts at the beginning.
int CallLog::indexOf(std::string_view call, int from) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = static_cast<std::size_t>(std::max(from, 0)); i < calls_.size(); ++i) {
        if (calls_[i] == call) return static_cast<int>(i);
    }
    return -1;
}

// The observer stays in place; only the recorded calls and their times go.
void CallLog::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    times_.clear();
}

// Adds to answers still waiting for this method instead of replacing them.
void Script::push(const std::string& method, std::initializer_list<HRESULT> answers) {
    std::lock_guard lock(mutex_);
    auto& q = queues_[method];
    q.insert(q.end(), answers.begin(), answers.end());
}

// Sets the answer used once the pushed ones have run out; it stays until set again.
void Script::always(const std::string& method, HRESULT answer) {
    std::lock_guard lock(mutex_);
    defaults_[method] = answer;
}

// Pushed answers come first and are used up one by one, then the lasting answer, then the caller's
// fallback. With {E_FAIL, S_OK} pushed and S_FALSE set by always, four calls return E_FAIL, S_OK,
// S_FALSE, S_FALSE. A misspelt method name raises no error: its answers are just never asked for.
HRESULT Script::next(const std::string& method, HRESULT fallback) {
    std::lock_guard lock(mutex_);
    if (auto it = queues_.find(method); it != queues_.end() && !it->second.empty()) {
        const HRESULT answer = it->second.front();
        it->second.pop_front();
        return answer;
    }
    if (auto it = defaults_.find(method); it != defaults_.end()) return it->second;
    return fallback;
}

void FakeObject::log(const std::string& call) { engine_.log.add(call); }

HRESULT FakeObject::answer(const std::string& method, HRESULT fallback) { return engine_.script.next(method, fallback); }

// ---- Port and IDirectMusic

HRESULT FakePort::QueryInterface(REFIID iid, void** object) {
    // The COM contract that the other fakes follow too: a null out pointer is E_POINTER, an
    // unknown interface clears it and returns E_NOINTERFACE, and success adds a reference the
    // caller must release. The cast picks the interface's own address, which can differ from the
    // object's when a class has several bases.
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirectMusicPort) {
        *object = static_cast<IDirectMusicPort*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT FakePort::Activate(BOOL active) {
    // Logged before the script is asked, so an attempt that is made to fail still shows in the
    // log.
    log(name_ + ".Activate(" + std::to_string(active) + ")");
    return answer("Port.Activate");
}

HRESULT FakePort::GetCaps(DMUS_PORTCAPS*) { return E_NOTIMPL; }

HRESULT FakeDirectMusic::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirectMusic) {
        *object = static_cast<IDirectMusic*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT FakeDirectMusic::EnumPort(DWORD index, DMUS_PORTCAPS* caps) {
    log("DirectMusic.EnumPort(" + std::to_string(index) + ")");
    if (caps == nullptr) return E_POINTER;
    // The caller has to fill in dwSize before the call.
    if (caps->dwSize != sizeof(DMUS_PORTCAPS)) return E_INVALIDARG;
    // Marks the end of the list with a success code. With two ports, indexes 0 and 1 give their
    // entries and 2 gives S_FALSE, so an enumerating loop has to look for more than failure.
    if (index >= engine_.ports.size()) return S_FALSE;
    const FakePortEntry& entry = engine_.ports[index];
    // An entry can carry a failure of its own, to imitate one bad port among good ones. The
    // caller's caps are then left untouched.
    if (failed(entry.answer)) return entry.answer;
    *caps = entry.caps;
    // Set after the struct copy, which would overwrite it.
    caps->guidPort = PortGuid(index);
    return entry.answer;
}

HRESULT FakeDirectMusic::CreatePort(REFCLSID guidPort, DMUS_PORTPARAMS* params, IDirectMusicPort** port, IUnknown*) {
    // Looked up before anything can fail, so the log names the port even for refused calls. A GUID
    // outside the list is logged as "unknown" and is not refused for that.
    const std::string name = engine_.portName(guidPort);
    // Works on a copy, which is also what the new port keeps: later changes to the caller's struct
    // don't alter what a test reads from it. Null params are replaced by a default-made struct.
    const DMUS_PORTPARAMS p = params ? *params : DMUS_PORTPARAMS{};
    log("DirectMusic.CreatePort(" + name + ",size=" + std::to_string(p.dwSize) + ",valid=" + Hex(p.dwValidParams) +
        ",groups=" + std::to_string(p.dwChannelGroups) + ",effects=" + Hex(p.dwEffectFlags) + ")");
    if (port == nullptr) return E_POINTER;
    const HRESULT result = answer("DirectMusic.CreatePort");
    // S_FALSE still hands out a port, so a test can script partial success. Any other code returns
    // without one.
    if (result != S_OK && result != S_FALSE) return result;
    // makePort has already counted one reference, which passes to the caller; no further AddRef is
    // needed.
    FakePort* made = engine_.makePort(name);
    made->params = p;
    *port = made;
    return result;
}

// ---- Segment state and segment

HRESULT FakeSegmentState::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirectMusicSegmentState) {
        *object = static_cast<IDirectMusicSegmentState*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT FakeSegmentState::GetStartTime(MUSIC_TIME* start) {
    log("SegmentState.GetStartTime");
    const HRESULT result = answer("SegmentState.GetStartTime");
    // The time is written only for exactly S_OK. After a scripted S_FALSE or failure the caller's
    // variable keeps its old value, which shows whether the caller checks the result.
    if (result == S_OK && start) *start = engine_.startTime;
    return result;
}

HRESULT FakeSegmentState::GetStartPoint(MUSIC_TIME*) { return E_NOTIMPL; }
HRESULT FakeSegmentState::GetSegment(IDirectMusicSegment**) { return E_NOTIMPL; }

HRESULT FakeSegment::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirectMusicSegment) {
        *object = static_cast<IDirectMusicSegment*>(this);
        AddRef();
        return S_OK;
    }
    // Unlike the other interfaces, this one is logged and can be scripted to fail, since it is the
    // one needed to pass a segment to the loader's ReleaseObject.
    if (iid == IID_IDirectMusicObject) {
        log("Segment.QueryInterface(Object)");
        const HRESULT result = answer("Segment.QueryInterface.Object");
        if (failed(result)) {
            *object = nullptr;
            return result;
        }
        *object = static_cast<IDirectMusicObject*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT FakeSegment::GetLength(MUSIC_TIME* length) {
    log("Segment.GetLength");
    const HRESULT result = answer("Segment.GetLength");
    if (result == S_OK && length) *length = engine_.segmentLength;
    return result;
}

HRESULT FakeSegment::SetStartPoint(MUSIC_TIME start) {
    log("Segment.SetStartPoint(" + std::to_string(start) + ")");
    // Stored before the answer is fetched, so a scripted failure does not undo it.
    startPoint = start;
    return answer("Segment.SetStartPoint");
}

HRESULT FakeSegment::GetStartPoint(MUSIC_TIME* start) {
    if (start) *start = startPoint;
    return S_OK;
}

HRESULT FakeSegment::SetParam(REFGUID type, DWORD groupBits, DWORD index, MUSIC_TIME time, void* param) {
    // Compares param with the newest performance only; an older one is logged as "other". The
    // performance is first cast to its interface, because that is the pointer callers hold and its
    // address may not be that of the whole object.
    const FakePerformance* perf = engine_.performance();
    std::string what = "other";
    if (param == nullptr) {
        what = "null";
    } else if (perf != nullptr && param == static_cast<const void*>(static_cast<const IDirectMusicPerformance*>(perf))) {
        what = "performance";
    }
    char bits[16];
    // Written without "0x", unlike the values that go through Hex: all bits set reads "ffffffff".
    std::snprintf(bits, sizeof bits, "%x", groupBits);
    log("Segment.SetParam(" + GuidName(type) + "," + bits + "," + std::to_string(index) + "," + std::to_string(time) +
        "," + what + ")");
    // The GUID name is part of the script key, so "Segment.SetParam.Download" can fail while
    // "Segment.SetParam.Unload" succeeds.
    return answer("Segment.SetParam." + GuidName(type));
}

HRESULT FakeSegment::GetDescriptor(DMUS_OBJECTDESC*) { return E_NOTIMPL; }

// ---- Loader

HRESULT FakeLoader::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirectMusicLoader) {
        *object = static_cast<IDirectMusicLoader*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT FakeLoader::GetObject(DMUS_OBJECTDESC* desc, REFIID iid, void** object) {
    if (desc == nullptr || object == nullptr) return E_POINTER;
    // The extra words appear only when something is off: a well-formed request ends right after
    // its length, while one without data also shows ",nodata".
    log("Loader.GetObject(" + Hex(desc->dwValidData) + ",len=" + std::to_string(desc->llMemLength) +
        (desc->pbMemData ? "" : ",nodata") + (desc->dwSize == sizeof(DMUS_OBJECTDESC) ? "" : ",badsize") +
        (desc->guidClass == CLSID_DirectMusicSegment ? "" : ",badclass") + ")");
    // The image is copied before the script answers, so a test can inspect it after a refused load
    // too, and after the caller has freed its buffer.
    lastImagePresent = desc->pbMemData != nullptr;
    lastImage.clear();
    if (desc->pbMemData != nullptr && desc->llMemLength > 0) {
        lastImage.assign(desc->pbMemData, desc->pbMemData + desc->llMemLength);
    }
    HRESULT result = answer("Loader.GetObject");
    // Even a success code other than S_OK returns here without a segment.
    if (result != S_OK) return result;
    // Content is not parsed; only presence and length decide. With minimumImage at 14, for
    // example, 13 bytes are refused and 14 are accepted.
    if (desc->pbMemData == nullptr || desc->llMemLength < engine_.minimumImage) return DMUS_E_LOADER_FORMATNOTSUPPORTED;
    if (!(iid == IID_IDirectMusicSegment)) return E_NOINTERFACE;
    *object = static_cast<IDirectMusicSegment*>(engine_.makeSegment());
    return S_OK;
}

HRESULT FakeLoader::SetObject(DMUS_OBJECTDESC* desc) {
    if (desc == nullptr) return E_POINTER;
    log("Loader.SetObject(" + Hex(desc->dwValidData) + ",len=" + std::to_string(desc->llMemLength) +
        (desc->pbMemData ? ",data" : "") + ")");
    return answer("Loader.SetObject");
}

HRESULT FakeLoader::ReleaseObject(IDirectMusicObject* object) {
    // Recovers the fake behind the interface to log which segment was released. A null pointer or
    // a foreign object makes the cast yield null and is logged as "other".
    const auto* segment = dynamic_cast<FakeSegment*>(object);
    log(std::string("Loader.ReleaseObject(") + (segment ? segment->name() : "other") + ")");
    return answer("Loader.ReleaseObject");
}

HRESULT FakeLoader::ClearCache(REFGUID classId) {
    log("Loader.ClearCache(" + GuidName(classId) + ")");
    return answer("Loader.ClearCache");
}

// ---- Graph

HRESULT FakeGraph::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirectMusicGraph) {
        *object = static_cast<IDirectMusicGraph*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT FakeGraph::StampPMsg(DMUS_PMSG* msg) {
    // Counts every call, null messages included, whether or not logStamps lets it into the log.
    ++stamps;
    if (logStamps) log("Graph.StampPMsg");
    if (msg == nullptr) return E_POINTER;
    return answer("Graph.StampPMsg");
}

HRESULT FakeGraph::InsertTool(IDirectMusicTool* tool, DWORD* pchannels, DWORD count, LONG index) {
    log(std::string("Graph.InsertTool(") + (tool ? "tool" : "null") + "," + (pchannels ? "list" : "null") + "," +
        std::to_string(count) + "," + std::to_string(index) + ")");
    const HRESULT result = answer("Graph.InsertTool");
    if (failed(result)) return result;
    // The graph holds one reference for each insertion. Tools are kept in call order; index is
    // logged but does not place them.
    if (tool) {
        tool->AddRef();
        tools.push_back(tool);
    }
    return result;
}

HRESULT FakeGraph::RemoveTool(IDirectMusicTool* tool) {
    log("Graph.RemoveTool");
    const auto it = std::find(tools.begin(), tools.end(), tool);
    // Also covers a null tool, as InsertTool never stores one. A tool inserted twice loses only
    // its first entry, with one reference.
    if (it == tools.end()) return E_INVALIDARG;
    tools.erase(it);
    tool->Release();
    return S_OK;
}

void FakeGraph::finalRelease() {
    // The list is emptied before the first Release, so a tool that calls back into the graph while
    // going away finds no half-released entries. Running this again does nothing.
    auto held = std::move(tools);
    tools.clear();
    for (auto* tool : held) tool->Release();
}

// ---- Performance

HRESULT FakePerformance::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirectMusicPerformance) {
        *object = static_cast<IDirectMusicPerformance*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT FakePerformance::Init(IDirectMusic** directMusic, void*, void*) {
    log("Performance.Init");
    const HRESULT result = answer("Performance.Init");
    if (failed(result)) return result;
    // An object is made only if the caller passes a pointer that holds null, and the caller then
    // owns its reference. One supplied by the caller is left as it is.
    if (directMusic != nullptr && *directMusic == nullptr) *directMusic = engine_.makeDirectMusic();
    return result;
}

HRESULT FakePerformance::PlaySegment(IDirectMusicSegment* segment, DWORD flags, std::int64_t startTime,
                                     IDirectMusicSegmentState** state) {
    log("Performance.PlaySegment(" + std::string(segment ? "segment" : "null") + "," + Hex(flags) + "," +
        std::to_string(startTime) + ")");
    const HRESULT result = answer("Performance.PlaySegment");
    if (failed(result)) return result;
    // Each accepted play that asks for a state gets a new one, which the caller must release. With
    // a null state nothing is created.
    if (state != nullptr) *state = engine_.makeSegmentState();
    return result;
}

HRESULT FakePerformance::Stop(IDirectMusicSegment* segment, IDirectMusicSegmentState* state, MUSIC_TIME time, DWORD flags) {
    log("Performance.Stop(" + std::string(segment ? "segment" : "null") + "," + (state ? "state" : "null") + "," +
        std::to_string(time) + "," + std::to_string(flags) + ")");
    return answer("Performance.Stop");
}

HRESULT FakePerformance::GetTime(REFERENCE_TIME* now, MUSIC_TIME* musicNow) {
    log("Performance.GetTime");
    const HRESULT result = answer("Performance.GetTime");
    if (result == S_OK) {
        if (now) *now = engine_.nowReference;
        if (musicNow) *musicNow = engine_.nowMusic;
    }
    return result;
}

HRESULT FakePerformance::MusicToReferenceTime(MUSIC_TIME time, REFERENCE_TIME* ref) {
    log("Performance.MusicToReferenceTime(" + std::to_string(time) + ")");
    const HRESULT result = answer("Performance.MusicToReferenceTime");
    if (result == S_OK && ref) *ref = engine_.musicToReference(time);
    return result;
}

HRESULT FakePerformance::ReferenceToMusicTime(REFERENCE_TIME, MUSIC_TIME*) { return E_NOTIMPL; }

HRESULT FakePerformance::AllocPMsg(ULONG size, DMUS_PMSG** msg) {
    // The flag keeps frequent message traffic out of the log; scripting works the same either way.
    if (logMessages) log("Performance.AllocPMsg(" + std::to_string(size) + ")");
    if (msg == nullptr) return E_POINTER;
    const HRESULT result = answer("Performance.AllocPMsg");
    if (result != S_OK) return result;
    // The smallest allowed size is the common header, because allocMessage writes dwSize into it.
    if (size < sizeof(DMUS_PMSG)) return E_INVALIDARG;
    *msg = engine_.allocMessage(size);
    return *msg ? S_OK : E_OUTOFMEMORY;
}

HRESULT FakePerformance::FreePMsg(DMUS_PMSG* msg) {
    if (logMessages) log("Performance.FreePMsg");
    if (msg == nullptr) return E_POINTER;
    // Fails for a pointer that isn't a live message, such as one freed before or already accepted
    // by SendPMsg. That is logged even with logMessages off, and counted, but never passed to
    // free.
    if (!engine_.freeMessage(msg)) {
        log("Performance.FreePMsg(unknown)");
        engine_.countBadFree();
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT FakePerformance::SendPMsg(DMUS_PMSG* msg) {
    log("Performance.SendPMsg");
    if (msg == nullptr) return E_POINTER;
    const HRESULT result = answer("Performance.SendPMsg");
    // A refused message still belongs to the caller, who has to free it.
    if (failed(result)) return result;
    // The bytes must be copied before the message is freed on the next line.
    engine_.recordSent(msg);
    engine_.freeMessage(msg);  // accepted: the performance's from now on
    return result;
}

HRESULT FakePerformance::SetNotificationHandle(HANDLE event, REFERENCE_TIME minimum) {
    log("Performance.SetNotificationHandle(" + std::string(event ? "event" : "null") + "," + std::to_string(minimum) + ")");
    const HRESULT result = answer("Performance.SetNotificationHandle");
    // A refused handle leaves the earlier one in place; an accepted null clears it. Nothing here
    // signals the event, so a test does that itself with the stored handle.
    if (succeeded(result)) notificationHandle = event;
    return result;
}

HRESULT FakePerformance::AddNotificationType(REFGUID type) {
    log("Performance.AddNotificationType(" + GuidName(type) + ")");
    return answer("Performance.AddNotificationType");
}

HRESULT FakePerformance::RemoveNotificationType(REFGUID type) {
    log("Performance.RemoveNotificationType(" + GuidName(type) + ")");
    return S_OK;
}

HRESULT FakePerformance::GetNotificationPMsg(DMUS_NOTIFICATION_PMSG** notification) {
    log("Performance.GetNotificationPMsg");
    if (notification == nullptr) return E_POINTER;
    const HRESULT result = answer("Performance.GetNotificationPMsg");
    // Returns before the queue is touched, so a scripted failure leaves the notification there for
    // the next call.
    if (result != S_OK) return result;
    FakeNotification next{};
    if (!engine_.popNotification(next)) return S_FALSE;
    // Comes from the same tracked memory as AllocPMsg, so the caller must give it back through
    // FreePMsg or it stays in liveMessages. Fields not set below are zero.
    auto* msg = static_cast<DMUS_NOTIFICATION_PMSG*>(engine_.allocMessage(sizeof(DMUS_NOTIFICATION_PMSG)));
    if (msg == nullptr) return E_OUTOFMEMORY;
    msg->dwType = DMUS_PMSGT_NOTIFICATION;
    msg->guidNotificationType = next.type;
    msg->dwNotificationOption = next.option;
    *notification = msg;
    return S_OK;
}

HRESULT FakePerformance::SetGraph(IDirectMusicGraph* graph) {
    log(std::string("Performance.SetGraph(") + (graph ? "graph" : "null") + ")");
    const HRESULT result = answer("Performance.SetGraph");
    if (failed(result)) return result;
    // The new graph gets its reference before the old one loses its own. Setting the same graph
    // again therefore never drops the count to zero in between. Null just lets the old graph go.
    if (graph) graph->AddRef();
    if (graph_) graph_->Release();
    graph_ = graph;
    return result;
}

HRESULT FakePerformance::GetGraph(IDirectMusicGraph** graph) {
    if (graph == nullptr) return E_POINTER;
    *graph = graph_;
    if (graph_ == nullptr) return DMUS_E_NOT_FOUND;
    // The caller gets its own reference; when no graph is set it gets null and DMUS_E_NOT_FOUND.
    graph_->AddRef();
    return S_OK;
}

namespace {
// A fake port's name already has the form "Port(X)", so adding it is logged as
// "Performance.AddPort(Port(X))".
std::string NameOf(IDirectMusicPort* port) {
    const auto* fake = dynamic_cast<FakePort*>(port);
    return fake ? fake->name() : (port ? "other" : "null");
}
}  // namespace

HRESULT FakePerformance::AddPort(IDirectMusicPort* port) {
    log("Performance.AddPort(" + NameOf(port) + ")");
    const HRESULT result = answer("Performance.AddPort");
    if (failed(result)) return result;
    if (port) {
        // One reference per successful add, given back by RemovePort or when the performance
        // closes.
        port->AddRef();
        ports_.push_back(port);
    }
    return result;
}

HRESULT FakePerformance::RemovePort(IDirectMusicPort* port) {
    log("Performance.RemovePort(" + NameOf(port) + ")");
    const HRESULT result = answer("Performance.RemovePort");
    if (failed(result)) return result;
    const auto it = std::find(ports_.begin(), ports_.end(), port);
    // Reached by a port that was never added, and by null, since AddPort doesn't store null.
    if (it == ports_.end()) return E_INVALIDARG;
    ports_.erase(it);
    port->Release();
    return result;
}

HRESULT FakePerformance::AssignPChannelBlock(DWORD block, IDirectMusicPort* port, DWORD group) {
    log("Performance.AssignPChannelBlock(" + std::to_string(block) + "," + NameOf(port) + "," + std::to_string(group) + ")");
    return answer("Performance.AssignPChannelBlock");
}

HRESULT FakePerformance::SetMasterVolume(int level) {
    log("Performance.SetMasterVolume(" + std::to_string(level) + ")");
    return answer("Performance.SetMasterVolume");
}

HRESULT FakePerformance::CloseDown() {
    log("Performance.CloseDown");
    // The graph and the ports are let go before the script answers, so they are released even when
    // CloseDown is told to fail.
    finalRelease();
    return answer("Performance.CloseDown");
}

void FakePerformance::finalRelease() {
    // Each member is cleared before its objects are released. That makes it harmless to run this
    // more than once, as after CloseDown.
    if (auto* graph = std::exchange(graph_, nullptr)) graph->Release();
    auto ports = std::move(ports_);
    ports_.clear();
    for (auto* port : ports) port->Release();
}

// ---- FakeEngine

FakeEngine::FakeEngine() {
    // Builds the creation function for one class: log "Create.<name>", let the script refuse
    // before anything is made, then create. The lambdas hold this, so the engine must stay at one
    // address while they are registered.
    const auto factory = [this](const char* name, auto make) {
        return [this, name, make](REFIID iid, void** object) -> HRESULT {
            log.add(std::string("Create.") + name);
            const HRESULT result = script.next(std::string("Create.") + name);
            if (failed(result)) return result;
            // The new object starts with the factory's reference, QueryInterface adds the
            // caller's, and Release drops the first: 1, 2, 1. If the interface is refused the
            // count ends at 0 and Leaks stays silent.
            auto* made = make();
            const HRESULT qi = made->QueryInterface(iid, object);
            made->Release();
            return qi;
        };
    };
    classes_.push_back(std::make_unique<ScopedComClass>(
        CLSID_DirectMusicPerformance, factory("Performance", [this] { return makePerformance(); })));
    classes_.push_back(
        std::make_unique<ScopedComClass>(CLSID_DirectMusicLoader, factory("Loader", [this] { return makeLoader(); })));
    classes_.push_back(
        std::make_unique<ScopedComClass>(CLSID_DirectMusicGraph, factory("Graph", [this] { return makeGraph(); })));
}

FakeEngine::~FakeEngine() {
    // The factories point at this engine, so they go before the memory it manages. Messages nobody
    // freed are released next, which means a test has to read liveMessages earlier.
    classes_.clear();
    for (auto& [msg, size] : messages_) std::free(msg);
    messages_.clear();
}

// Hands the object to the engine for good and counts one reference for whoever asked for it. Since
// objects_ is the owner, a fake whose count has reached zero can still be read by tests.
template <class T>
T* FakeEngine::keep(std::unique_ptr<T> object) {
    // Taken before the move below, which leaves the unique_ptr empty.
    T* raw = object.get();
    {
        std::lock_guard lock(mutex_);
        objects_.push_back(std::move(object));
    }
    raw->AddRef();
    return raw;
}

FakePerformance* FakeEngine::makePerformance() {
    // One counter numbers the different kinds together, so the digits show creation order: a
    // loader made after "Performance#1" is "Loader#2". Ports take no number.
    auto* p = keep(std::make_unique<FakePerformance>(*this, "Performance#" + std::to_string(++counter_)));
    performances_.push_back(p);
    return p;
}
FakeDirectMusic* FakeEngine::makeDirectMusic() {
    return keep(std::make_unique<FakeDirectMusic>(*this, "DirectMusic#" + std::to_string(++counter_)));
}
FakeLoader* FakeEngine::makeLoader() {
    auto* p = keep(std::make_unique<FakeLoader>(*this, "Loader#" + std::to_string(++counter_)));
    loaders_.push_back(p);
    return p;
}
FakeGraph* FakeEngine::makeGraph() {
    auto* p = keep(std::make_unique<FakeGraph>(*this, "Graph#" + std::to_string(++counter_)));
    graphs_.push_back(p);
    return p;
}
FakeSegment* FakeEngine::makeSegment() {
    auto* p = keep(std::make_unique<FakeSegment>(*this, "Segment#" + std::to_string(++counter_)));
    segments_.push_back(p);
    return p;
}
FakeSegmentState* FakeEngine::makeSegmentState() {
    return keep(std::make_unique<FakeSegmentState>(*this, "SegmentState#" + std::to_string(++counter_)));
}
FakePort* FakeEngine::makePort(std::string name) {
    auto* p = keep(std::make_unique<FakePort>(*this, "Port(" + name + ")"));
    ports_.push_back(p);
    return p;
}

// The newest one made, or null before the first. It may have been released already, yet the
// pointer stays valid as long as the engine lives.
FakePerformance* FakeEngine::performance() const { return performances_.empty() ? nullptr : performances_.back(); }
FakeGraph* FakeEngine::graph() const { return graphs_.empty() ? nullptr : graphs_.back(); }
FakeLoader* FakeEngine::loader() const { return loaders_.empty() ? nullptr : loaders_.back(); }

std::vector<std::string> FakeEngine::Leaks() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& object : objects_) {
        // Reports a count that isn't zero, as in "Graph#3 refs=1". Call it after the code under
        // test has let go of its objects, or references still in proper use are listed too.
        if (object->refs() != 0) out.push_back(object->name() + " refs=" + std::to_string(object->refs()));
    }
    return out;
}

std::string FakeEngine::portName(const GUID& guidPort) const {
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (PortGuid(i) == guidPort) return Ascii(ports[i].caps.wszDescription, std::size(ports[i].caps.wszDescription));
    }
    return "unknown";
}

// Only fills the queue; waking a waiting thread takes a separate SetEvent on the performance's
// notification handle.
void FakeEngine::queueNotification(const GUID& type, DWORD option) {
    std::lock_guard lock(mutex_);
    notifications_.push_back({type, option});
}

std::size_t FakeEngine::queuedNotifications() const {
    std::lock_guard lock(mutex_);
    return notifications_.size();
}

bool FakeEngine::popNotification(FakeNotification& out) {
    std::lock_guard lock(mutex_);
    if (notifications_.empty()) return false;
    // Oldest first, and removed under the same lock, so two threads can't take the same entry.
    out = notifications_.front();
    notifications_.pop_front();
    return true;
}

DMUS_PMSG* FakeEngine::allocMessage(ULONG size) {
    // Zeroed, so fields that the caller doesn't set have a known value in the recorded copy.
    void* memory = std::calloc(1, size);
    if (memory == nullptr) return nullptr;
    auto* msg = static_cast<DMUS_PMSG*>(memory);
    msg->dwSize = size;
    std::lock_guard lock(mutex_);
    messages_.emplace(memory, size);
    return msg;
}

bool FakeEngine::freeMessage(DMUS_PMSG* msg) {
    {
        std::lock_guard lock(mutex_);
        // Looking up and erasing under one lock means that of two threads freeing the same message
        // only one gets to free.
        const auto it = messages_.find(msg);
        if (it == messages_.end()) return false;
        messages_.erase(it);
    }
    std::free(msg);
    return true;
}

void FakeEngine::recordSent(const DMUS_PMSG* msg) {
    std::lock_guard lock(mutex_);
    const auto it = messages_.find(const_cast<DMUS_PMSG*>(msg));
    // The size noted at allocation covers the fields after the common header, so the record holds
    // the whole message. A message the engine didn't allocate has no known size, and only its
    // header is copied.
    const ULONG size = it == messages_.end() ? sizeof(DMUS_PMSG) : it->second;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(msg);
    sent_.push_back({std::vector<std::uint8_t>(bytes, bytes + size), msg->dwType, msg->dwFlags, msg->mtTime});
}

// Counts messages handed out and neither freed nor accepted by SendPMsg; zero at the end of a test
// means none was leaked.
int FakeEngine::liveMessages() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(messages_.size());
}

std::vector<FakeEngine::SentMessage> FakeEngine::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

}  // namespace fakes
