#include "monitor/tool/MidiTool.h"

#include <cmath>
#include <cstring>

using dmusic::DMUS_MIDI_PMSG;
using dmusic::DMUS_NOTE_PMSG;
using dmusic::DMUS_PMSG;
using dmusic::DMUS_TEMPO_PMSG;
using dmusic::DWORD;
using dmusic::HRESULT;
using dmusic::MUSIC_TIME;
using dmusic::ULONG;

dmusic::MUSIC_TIME LastMessageTime = 0;

namespace {

constexpr DWORD kMediaTypes[] = {dmusic::DMUS_PMSGT_NOTE, dmusic::DMUS_PMSGT_MIDI, dmusic::DMUS_PMSGT_TEMPO};
constexpr DWORD kMediaTypeCount = sizeof(kMediaTypes) / sizeof(kMediaTypes[0]);

// Music times are signed 32-bit and wrap: differences are taken modulo 2^32 like the engine's own.
constexpr std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The message is read from a copy taken from the performance's own pool, so the tool allocates nothing
// itself on the engine's thread. The copy is only read and then handed back with FreePMsg; it is never
// sent: a message that SendPMsg accepts belongs to the performance, and the received message already
// goes on once through DMUS_S_REQUEUE. Before it is freed the copy forgets the references it took over
// byte for byte (tool, graph, user object), so that freeing it releases nothing the original still holds,
// and it keeps the size its own allocation was made with.
template <class Message>
class MessageCopy {
public:
    MessageCopy(dmusic::IDirectMusicPerformance* performance, const DMUS_PMSG& original)
        : performance_(performance) {
        if (performance_ == nullptr) return;
        DMUS_PMSG* raw = nullptr;
        if (dmusic::failed(performance_->AllocPMsg(sizeof(Message), &raw)) || raw == nullptr) return;
        const DWORD allocatedSize = raw->dwSize;
        std::memcpy(static_cast<void*>(raw), static_cast<const void*>(&original), sizeof(Message));
        raw->dwSize = allocatedSize;
        copy_ = static_cast<Message*>(raw);
    }
    ~MessageCopy() {
        if (copy_ == nullptr) return;
        copy_->pTool = nullptr;
        copy_->pGraph = nullptr;
        copy_->punkUser = nullptr;
        performance_->FreePMsg(copy_);
    }
    MessageCopy(const MessageCopy&) = delete;
    MessageCopy& operator=(const MessageCopy&) = delete;

    [[nodiscard]] const Message* get() const { return copy_; }

private:
    dmusic::IDirectMusicPerformance* performance_;
    Message* copy_ = nullptr;
};

// Level from the falling value: truncated toward zero and clamped into 0..127 (a value that is not a
// number counts as 0).
std::int32_t LevelOf(double value) {
    const double whole = std::trunc(value);
    if (whole >= 127.0) return 127;
    if (whole >= 0.0) return static_cast<std::int32_t>(whole);
    return 0;
}

}  // namespace

MidiTool::MidiTool() { win32::InitializeCriticalSection(&LevelLock); }

MidiTool::~MidiTool() {
    win32::DeleteCriticalSection(&LevelLock);
    win32::OutputDebugStringA("Tool::BYE～");
}

HRESULT MidiTool::QueryInterface(dmusic::REFIID iid, void** object) {
    return dmusic::QueryInterfaceFor(this, iid, object,
                                     dmusic::Answers<dmusic::IDirectMusicTool>{dmusic::IID_IDirectMusicTool});
}

ULONG MidiTool::AddRef() { return static_cast<ULONG>(win32::InterlockedIncrement(&RefCount)); }

ULONG MidiTool::Release() {
    const win32::LONG left = win32::InterlockedDecrement(&RefCount);
    if (left == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left);
}

HRESULT MidiTool::Init(dmusic::IDirectMusicGraph*) { return dmusic::E_NOTIMPL; }

HRESULT MidiTool::GetMsgDeliveryType(DWORD* deliveryType) {
    if (deliveryType == nullptr) return dmusic::E_POINTER;
    // Delivered when due, so the levels follow what is heard.
    *deliveryType = dmusic::DMUS_PMSGF_TOOL_ATTIME;
    return dmusic::S_OK;
}

HRESULT MidiTool::GetMediaTypeArraySize(DWORD* size) {
    if (size == nullptr) return dmusic::E_POINTER;
    *size = kMediaTypeCount;
    return dmusic::S_OK;
}

HRESULT MidiTool::GetMediaTypes(DWORD** mediaTypes, DWORD count) {
    if (count != kMediaTypeCount) return dmusic::E_FAIL;
    if (mediaTypes == nullptr || *mediaTypes == nullptr) return dmusic::E_POINTER;
    for (DWORD i = 0; i < kMediaTypeCount; ++i) (*mediaTypes)[i] = kMediaTypes[i];
    return dmusic::S_OK;
}

HRESULT MidiTool::Flush(dmusic::IDirectMusicPerformance*, DMUS_PMSG*, dmusic::REFERENCE_TIME) {
    return dmusic::E_NOTIMPL;
}

HRESULT MidiTool::ProcessPMsg(dmusic::IDirectMusicPerformance* performance, DMUS_PMSG* msg) {
    if (msg == nullptr) return dmusic::E_POINTER;

    // The lock is held only to copy the whole array, never while the message is worked out: a
    // SetChannelLevels that lands in between is overwritten by this message's write-back.
    std::array<std::int32_t, ChannelCount> levels;
    {
        win32::CriticalSectionLock hold(LevelLock);
        levels = Levels;
    }

    // A message that cannot be passed on is dropped, and then it must change nothing.
    if (msg->pGraph == nullptr || dmusic::failed(msg->pGraph->StampPMsg(msg))) return dmusic::DMUS_S_FREE;

    switch (msg->dwType) {
    case dmusic::DMUS_PMSGT_MIDI: {
        const MessageCopy<DMUS_MIDI_PMSG> copy(performance, *msg);
        if (const auto* midi = copy.get()) {
            Fall(midi->mtTime, levels);
            ApplyMidi(*midi, levels);
        }
        break;
    }
    case dmusic::DMUS_PMSGT_NOTE: {
        const MessageCopy<DMUS_NOTE_PMSG> copy(performance, *msg);
        if (const auto* note = copy.get()) {
            Fall(note->mtTime, levels);
            ApplyNote(*note, levels);
        }
        break;
    }
    case dmusic::DMUS_PMSGT_TEMPO: {
        // A tempo change moves no level and is not a moment of the fall either.
        const MessageCopy<DMUS_TEMPO_PMSG> copy(performance, *msg);
        break;
    }
    default:
        break;
    }

    {
        win32::CriticalSectionLock hold(LevelLock);
        Levels = levels;
    }
    return dmusic::DMUS_S_REQUEUE;
}

// The fall since the previous MIDI or note message, for every channel in order. A channel whose longest
// note has run out is dark whatever its falling value says.
void MidiTool::Fall(MUSIC_TIME now, std::array<std::int32_t, ChannelCount>& levels) {
    const std::int32_t dt = WrapSub(now, LastMessageTime);
    for (int i = 0; i < ChannelCount; ++i) {
        TicksLeft[i] = WrapSub(TicksLeft[i], dt);
        if (TicksLeft[i] < 0) TicksLeft[i] = 0;
        LevelValue[i] -= static_cast<double>(dt) * DecayRate[i];
        levels[i] = LevelOf(LevelValue[i]);
        if (!(LevelValue[i] >= 0.0)) LevelValue[i] = 0.0;
        if (TicksLeft[i] == 0) levels[i] = 0;
    }
    LastMessageTime = now;
}

void MidiTool::ApplyMidi(const DMUS_MIDI_PMSG& msg, std::array<std::int32_t, ChannelCount>& levels) {
    const int ch = static_cast<int>(msg.dwPChannel & 0x0F);
    switch (msg.bStatus & 0xF0) {
    case 0xB0:
        switch (msg.bByte1) {
        case 11:  // expression: shows on a sounding channel until the next message's fall replaces it
            if (NoteOn[ch] == 1 && TicksLeft[ch] > 0) levels[ch] = msg.bByte2;
            break;
        case 120:  // all sound off
        case 123:  // all notes off
            for (int i = 0; i < ChannelCount; ++i) {
                levels[i] = 0;
                LevelValue[i] = 0.0;
            }
            break;
        case 7:  // channel volume
            NoteOn[ch] = 0;
            levels[ch] = 0;
            LevelValue[ch] = 0.0;
            break;
        default:
            break;
        }
        break;
    case 0x80:  // note off
        levels[ch] = 0;
        NoteOn[ch] = 0;
        LevelValue[ch] = 0.0;
        break;
    case 0xD0:  // channel pressure
        if (NoteOn[ch] == 1) {
            levels[ch] = msg.bByte1;
            LevelValue[ch] = msg.bByte1;
        }
        break;
    default:
        break;
    }
}

void MidiTool::ApplyNote(const DMUS_NOTE_PMSG& msg, std::array<std::int32_t, ChannelCount>& levels) {
    const int ch = static_cast<int>(msg.dwPChannel & 0x0F);
    if ((msg.bFlags & dmusic::DMUS_NOTEF_NOTEON) != 0) {
        const std::int32_t velocity = msg.bVelocity;
        // A note without a positive duration has no fall rate of its own: it is taken as one tick long,
        // so it shows at its velocity and is dark again at the next message.
        const MUSIC_TIME duration = msg.mtDuration > 0 ? msg.mtDuration : 1;
        levels[ch] = velocity;
        NoteOn[ch] = 1;
        if (TicksLeft[ch] < duration) TicksLeft[ch] = duration;
        LevelValue[ch] = velocity;
        DecayRate[ch] = static_cast<double>(velocity) / static_cast<double>(duration);
    } else {
        levels[ch] = 0;
        NoteOn[ch] = 0;
        TicksLeft[ch] = 0;
        LevelValue[ch] = 0.0;
        DecayRate[ch] = 127.0;
    }
}

void MidiTool::GetChannelLevels(std::int32_t* values, unsigned count) {
    if (values == nullptr) return;
    const unsigned n = count < ChannelCount ? count : ChannelCount;
    win32::CriticalSectionLock hold(LevelLock);
    for (unsigned i = 0; i < n; ++i) values[i] = Levels[i];
}

void MidiTool::SetChannelLevels(const std::int32_t* values, unsigned count) {
    if (values == nullptr) return;
    const unsigned n = count < ChannelCount ? count : ChannelCount;
    win32::CriticalSectionLock hold(LevelLock);
    for (unsigned i = 0; i < n; ++i) Levels[i] = values[i];
}

MidiTool::ChannelState MidiTool::Channel(int channel) const {
    const auto i = static_cast<std::size_t>(channel & 0x0F);
    return {NoteOn[i] == 1, TicksLeft[i], DecayRate[i], LevelValue[i]};
}
