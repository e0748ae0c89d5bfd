#include "engine/DMPlayer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/DMThread.h"
#include "engine/ReportResult.h"
#include "monitor/tool/MidiTool.h"
#include "platform/dmusic/MasterVolume.h"
#include "platform/dmusic/engine/PortStatus.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Exceptions.h"
#include "platform/vcl/SystemText.h"
#include "platform/win32/FileIntake.h"
#include "songtext/RCPCV.h"
#include "songtext/SMFText.h"
#include "songtext/SongKinds.h"

using namespace dmusic;

namespace {

constexpr DWORD kCreateContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD kAllGroups = 0xFFFFFFFF;

// The General MIDI System On message, sent before every load so the new song starts from a known state.
constexpr BYTE kGMSystemOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

// A reason of the file intake ("it is a FIFO (named pipe), not a regular file") as the sentence that
// ends the file-open error's text.
std::string Sentence(std::string reason) {
    if (!reason.empty() && reason.front() >= 'a' && reason.front() <= 'z') {
        reason.front() = static_cast<char>(reason.front() - 'a' + 'A');
    }
    if (!reason.empty() && reason.back() != '.') reason += '.';
    return reason;
}

// The file's first bytes, enough for every kind's signature; empty when it cannot be read.
std::vector<std::uint8_t> ReadHeader(const std::string& path) {
    win32::InputFile file;
    std::string why;
    std::vector<std::uint8_t> header;
    if (!file.Open(path, why) || !file.Read(kSongHeaderBytes, header, why)) header.clear();
    return header;
}

// A song image handed to the loader: either the file read into memory, or the converter's image.
// The loader copies what it needs, so the image is freed as soon as the segment is built.
class SongImage {
public:
    // Reads the file. One that cannot be opened or read raises the class library's file-open error,
    // which the callers let reach the application's error display; so does a FIFO, a folder, a device
    // or a socket, refused before anything is read from it.
    void ReadFile(const std::string& path) {
        win32::InputFile file;
        std::string why;
        if (!file.Open(path, why)) throw vcl::EFOpenError(path, Sentence(why));
        std::vector<std::uint8_t> bytes;
        if (!file.Read(kSongHeaderBytes, bytes, why)) throw vcl::EFOpenError(path, Sentence(why));
        // The loader refuses whatever does not start as a Standard MIDI File or a RIFF MIDI file, so such a
        // file's first bytes are all it is given: a large file that is no song costs nothing to refuse.
        const SongKind* kind = SongKindOfHeader(bytes);
        if (kind != nullptr && kind->image == SongImageSource::FileAsIs) {
            bool tooLarge = false;  // the reason names the limit
            if (!file.ReadRest(kLargestSongImage, bytes, why, tooLarge)) {
                throw vcl::EFOpenError(path, Sentence(why));
            }
        }
        buffer_ = std::move(bytes);
        data_ = buffer_.data();
        length_ = static_cast<std::int32_t>(buffer_.size());
    }

    // The converter reads the file itself; what it must not be given (a FIFO would stop it for good) is
    // refused first, as the file path refuses it. A missing or unreadable file is left to the converter,
    // which converts nothing.
    void Convert(const std::string& path) {
        win32::InputFile file;
        std::string why;
        if (!file.Open(path, why) && file.nature() != win32::FileNature::Missing &&
            file.nature() != win32::FileNature::Regular) {
            throw vcl::EFOpenError(path, Sentence(why));
        }
        file.Close();
        converter_ = std::make_unique<RCPCV>(path);
        data_ = converter_->GetSMF();
        length_ = converter_->GetSMFLength();
        if (data_ == nullptr) length_ = 0;
    }

    void Free() {
        converter_.reset();
        buffer_ = {};
        data_ = nullptr;
        length_ = 0;
    }

    [[nodiscard]] const std::uint8_t* data() const { return data_; }
    [[nodiscard]] std::int32_t length() const { return length_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::unique_ptr<RCPCV> converter_;
    const std::uint8_t* data_ = nullptr;
    std::int32_t length_ = 0;
};

DMUS_OBJECTDESC SegmentDescriptor(DWORD validData) {
    DMUS_OBJECTDESC desc{};
    desc.dwSize = sizeof(DMUS_OBJECTDESC);
    desc.dwValidData = validData;
    desc.guidClass = CLSID_DirectMusicSegment;
    return desc;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Construction and destruction

DMPlayer::DMPlayer() {
    Title.clear();
    Copyright.clear();
    BankSelectCut = false;
    win32::InitializeCriticalSection(&Lock);
    DirectMusic.reset();
    Performance.reset();
    Port.reset();
    Loader.reset();
    Segment.reset();
    SegmentState.reset();
    // Started for this thread whatever the answer; Initialize starts it again and checks that one.
    (void)CoInitialize(nullptr);
    SongLoaded = false;
    Initialized = Initialize();
    PortCaps.clear();
    PortCount = 0;
    if (Initialized) {
        EnumOutputPorts();
        if (PortCaps.empty()) Initialized = false;
    }
    std::erase(PortCaps, nullptr);
    PortCount = static_cast<int>(PortCaps.size());
    // The last listed port is the one attached at start-up (the built-in synthesizer is listed last).
    SelectPort(PortCount - 1);
    StartMusicTime = 0;
    MusicOffset = 0;
    StartRefTime = 0;
    PlayedRefTime = 0;
}

DMPlayer::~DMPlayer() {
    Stop();
    Tool.reset();
    if (Port) RemovePort();
    if (const auto watcher = Watcher.lock()) watcher->Terminate();
    CloseEngine();
    SelectedCaps = nullptr;
    PortCaps.clear();
    win32::DeleteCriticalSection(&Lock);
    win32::Sleep(ShutdownPauseMs);
    win32::OutputDebugStringA("DMPlayer::~DMPlayer");
}

bool DMPlayer::Initialize() {
    LastMemLength = 0;
    // A second start on this thread answers S_FALSE, which is a success.
    if (failed(CoInitialize(nullptr))) return false;
    if (failed(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, kCreateContext,
                                IID_IDirectMusicPerformance, Performance.putVoid())) ||
        !Performance) {
        Performance.reset();
        return false;
    }
    if (failed(Performance->Init(DirectMusic.put(), nullptr, nullptr))) return false;
    NotifyEvent = win32::CreateEvent(true, false);
    if (NotifyEvent == nullptr) return false;
    if (failed(Performance->SetNotificationHandle(NotifyEvent, 0))) return false;
    if (failed(Performance->AddNotificationType(GUID_NOTIFICATION_SEGMENT))) return false;
    if (failed(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, kCreateContext, IID_IDirectMusicLoader,
                                Loader.putVoid())) ||
        !Loader) {
        Loader.reset();
        return false;
    }

    Tool = Ref<MidiTool>::adopt(new (std::nothrow) MidiTool());
    if (Tool) {
        // Without a graph the songs still play, only without the channel display: nothing here fails
        // the start-up. The graph is the performance's from here on; the player keeps no reference.
        Ref<IDirectMusicGraph> graph;
        if (succeeded(CoCreateInstance(CLSID_DirectMusicGraph, nullptr, kCreateContext, IID_IDirectMusicGraph,
                                       graph.putVoid())) &&
            graph) {
            // No PChannel list and a count of 0: the tool sees every PChannel.
            if (succeeded(graph->InsertTool(Tool.get(), nullptr, 0, 0))) Performance->SetGraph(graph.get());
        }
    }

    InstrumentsDownloaded = false;
    PlayerState = PlayerStateStopped;
    return true;
}

void DMPlayer::CloseEngine() {
    SegmentState.reset();
    if (Segment) {
        if (Performance) Performance->Stop(nullptr, nullptr, 0, 0);
        if (SelectedCaps != nullptr && (SelectedCaps->dwFlags & DMUS_PC_DLS) != 0 && InstrumentsDownloaded) {
            Segment->SetParam(GUID_Unload, kAllGroups, 0, 0, Performance.get());
        }
        Segment.reset();
        InstrumentsDownloaded = false;
    }
    if (Performance) {
        Performance->SetNotificationHandle(nullptr, 0);
        Performance->CloseDown();
        Performance.reset();
    }
    Port.reset();
    Loader.reset();
    DirectMusic.reset();
    if (!win32::CloseHandle(NotifyEvent)) win32::OutputDebugStringA("DMPlayer::\nNot Close Handle");
    CoUninitialize();
}

vcl::LRESULT DMPlayer::Dispatch(vcl::UINT message, vcl::WPARAM, vcl::LPARAM) {
    if (message == WM_SEGMENT_NOTIFICATION) return HandleSegmentNotification();
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Ports

void DMPlayer::EnumOutputPorts() {
    if (!DirectMusic) return;
    for (DWORD index = 0;; ++index) {
        std::unique_ptr<DMUS_PORTCAPS> caps(new (std::nothrow) DMUS_PORTCAPS{});
        if (!caps) return;
        caps->dwSize = sizeof(DMUS_PORTCAPS);
        const HRESULT answer = DirectMusic->EnumPort(index, caps.get());
        if (answer == S_OK && caps->dwClass == DMUS_PC_OUTPUTCLASS) {
            caps->dwSize = sizeof(DMUS_PORTCAPS);
            PortCaps.push_back(std::move(caps));
        } else if (answer == S_FALSE || caps->dwClass == DMUS_PC_INPUTCLASS) {
            caps.reset();  // input ports are skipped; S_FALSE is past the last port
        } else {
            return;  // a port of a class we do not know: the list ends here
        }
        if (answer != S_OK) return;
    }
}

std::string DMPlayer::GetPortName(int index) const {
    if (index < 0 || index >= static_cast<int>(PortCaps.size()) || !PortCaps[static_cast<std::size_t>(index)]) {
        return {};
    }
    const WCHAR* text = PortCaps[static_cast<std::size_t>(index)]->wszDescription;
    constexpr std::size_t kMax = sizeof(DMUS_PORTCAPS::wszDescription) / sizeof(WCHAR);
    const std::size_t length = static_cast<std::size_t>(std::find(text, text + kMax, u'\0') - text);
    // The system's 8-bit text, as every other name the program passes around.
    return vcl::SystemTextFromUtf16(std::u16string_view(text, length));
}

bool DMPlayer::SelectPort(int index) {
    std::erase(PortCaps, nullptr);
    if (!Initialized) return false;
    if (index < 0 || index >= static_cast<int>(PortCaps.size())) return false;
    if (PlayerState == PlayerStatePlaying || PlayerState == PlayerStatePaused) Stop();
    RemovePort();

    DMUS_PORTCAPS* caps = PortCaps[static_cast<std::size_t>(index)].get();
    DMUS_PORTPARAMS params{};
    params.dwSize = sizeof(DMUS_PORTPARAMS);
    params.dwChannelGroups = 1;
    params.dwValidParams = DMUS_PORTPARAMS_CHANNELGROUPS;
    if ((caps->dwEffectFlags & DMUS_EFFECT_REVERB) != 0) {
        params.dwValidParams = DMUS_PORTPARAMS_CHANNELGROUPS | DMUS_PORTPARAMS_EFFECTS;
        params.dwEffectFlags = DMUS_EFFECT_REVERB;
    }

    HRESULT answer = DirectMusic->CreatePort(caps->guidPort, &params, Port.put(), nullptr);
    // S_FALSE: the port exists with some parameters adjusted, which is as usable.
    if (answer == S_OK || answer == S_FALSE) {
        if (!Port) answer = E_POINTER;
    }
    if (answer != S_OK && answer != S_FALSE) {
        ReportResult(answer, "DMPlays::CreatePort");
        SelectedPort = -1;
        return false;
    }
    if (failed(Port->Activate(win32::TRUE))) {
        // Added all the same, so the next RemovePort detaches it again.
        Performance->AddPort(Port.get());
        SelectedPort = -1;
        return false;
    }
    answer = Performance->AddPort(Port.get());
    if (failed(answer)) {
        ReportResult(answer, "DMPlays::AddPort");
        SelectedPort = -1;
        return false;
    }
    // PChannels 0 to 15 go to the port's channel group 1.
    answer = Performance->AssignPChannelBlock(0, Port.get(), 1);
    if (failed(answer)) {
        ReportResult(answer, "DMPlays::AssignPChannelBlock");
        SelectedPort = -1;
        return false;
    }
    SelectedCaps = caps;
    SelectedPort = index;
    SelectedPortName = GetPortName(index);
    DetachedCaps.reset();
    PortLost = false;
    InstrumentsDownloaded = false;
    return true;
}

void DMPlayer::RefreshPorts() {
    if (!Initialized || !DirectMusic) return;
    std::vector<std::unique_ptr<DMUS_PORTCAPS>> previous = std::move(PortCaps);
    PortCaps.clear();
    EnumOutputPorts();
    std::erase(PortCaps, nullptr);
    if (PortCaps.empty()) {
        PortCaps = std::move(previous);  // the engine answered nothing: the old list is the better one
        return;
    }
    PortCount = static_cast<int>(PortCaps.size());
    if (SelectedCaps == nullptr) return;
    for (std::size_t i = 0; i < PortCaps.size(); ++i) {
        if (GetPortName(static_cast<int>(i)) == SelectedPortName) {
            SelectedCaps = PortCaps[i].get();
            SelectedPort = static_cast<int>(i);
            DetachedCaps.reset();
            return;
        }
    }
    // Still attached, though no longer listed: its capabilities stay for as long as it is.
    for (auto& caps : previous) {
        if (caps.get() == SelectedCaps) DetachedCaps = std::move(caps);
    }
    SelectedPort = -1;
}

bool DMPlayer::PortFailed() const {
    if (!Port) return false;
    Ref<engine::PortStatus> status;
    return succeeded(Port->QueryInterface(engine::IID_PortStatus, status.putVoid())) && status && status->OutputFailed();
}

void DMPlayer::HandlePortLost() {
    PortLost = true;
    win32::OutputDebugStringA(("DMPlayer: the output of port \"" + SelectedPortName + "\" failed\n").c_str());
    // As after Stop: the next Play starts the song from its beginning.
    if (PlayerState == PlayerStatePlaying || PlayerState == PlayerStatePaused) Stop();
    if (OnPortLost) {
        const auto onPortLost = OnPortLost;
        onPortLost(this);
    }
}

bool DMPlayer::ReconnectPort() {
    RefreshPorts();
    for (int i = 0; i < static_cast<int>(PortCaps.size()); ++i) {
        if (GetPortName(i) == SelectedPortName) {
            const std::string name = SelectedPortName;
            if (SelectPort(i)) return true;
            SelectedPortName = name;  // tried again at the next Play
            PortLost = true;
            return false;
        }
    }
    win32::OutputDebugStringA(("DMPlayer: port \"" + SelectedPortName + "\" is not available\n").c_str());
    return false;
}

void DMPlayer::RemovePort() {
    if (InstrumentsDownloaded) {
        UnloadInstruments();
    }
    if (Port) {
        Port->Activate(win32::FALSE);
        const HRESULT answer = Performance ? Performance->RemovePort(Port.get()) : E_POINTER;
        ReportResult(answer, "DMPlayer::RemovePort");
        Port.reset();
    }
}

void DMPlayer::UnloadInstruments() {
    if (Segment) Segment->SetParam(GUID_Unload, kAllGroups, 0, 0, Performance.get());
    InstrumentsDownloaded = false;
}

// ---------------------------------------------------------------------------------------------------------
// Loading

bool DMPlayer::OpenFile(const std::string& path, bool bankSelectCut) {
    const bool rcpName = SongKindOfName(path).image == SongImageSource::Converter;
    if (rcpName ? LoadRcpFile(path, bankSelectCut) : LoadImage(path, bankSelectCut, false)) return true;
    // The name's loader refused the file. One whose header is clearly the other loader's kind (RCP bytes
    // named .mid, a Standard MIDI File named .rcp) loads as that kind.
    if (!Initialized || !Performance || !Loader) return false;
    const SongKind* byHeader = SongKindOfHeader(ReadHeader(path));
    if (byHeader == nullptr || (byHeader->image == SongImageSource::Converter) == rcpName) return false;
    return rcpName ? LoadImage(path, bankSelectCut, false) : LoadRcpFile(path, bankSelectCut);
}

bool DMPlayer::LoadRcpFile(const std::string& path, bool bankSelectCut) {
    return LoadImage(path, bankSelectCut, true);
}

bool DMPlayer::LoadImage(const std::string& path, bool bankSelectCut, bool rcp) {
    BankSelectCut = bankSelectCut;
    if (!WatcherCreated) {
        WatcherCreated = true;
        Watcher = DMThread::Create(true, this, NotifyEvent, Handle());
    }
    if (!Initialized || !Performance || !Loader) {
        vcl::GetDialogs().MessageDlg("Player is not Initialized!!\nPlease restart Application",
                                     vcl::MsgDlgType::Warning, vcl::mbYes);
        return false;
    }
    if (PlayerState == PlayerStatePlaying) {
        Stop();
        SongLoaded = false;
    }
    if (Segment) {
        Performance->Stop(nullptr, nullptr, 0, 0);
        SegmentState.reset();
        if (InstrumentsDownloaded) UnloadInstruments();
    }
    if (Segment) {
        Ref<IDirectMusicObject> object;
        if (succeeded(Segment->QueryInterface(IID_IDirectMusicObject, object.putVoid())) && object) {
            Loader->ReleaseObject(object.get());
        }
        object.reset();
        Segment.reset();
    }
    // Sent before the new song exists, also when no song was loaded before.
    (void)SendGMReset();
    ReportResult(Loader->ClearCache(GUID_DirectMusicAllTypes), "DMPLAYER:\nClearCache");

    SongImage image;
    if (rcp) {
        image.Convert(path);
    } else {
        image.ReadFile(path);
    }
    ReadSMFTexts(image.data(), image.length(), Title, Copyright);

    // Two attempts: the loader is first told to forget the previous image of the same class, then asked
    // to build the segment from memory.
    for (int attempt = 0; attempt < 2; ++attempt) {
        DMUS_OBJECTDESC forget = SegmentDescriptor(DMUS_OBJ_CLASS | DMUS_OBJ_LOADED | DMUS_OBJ_MEMORY);
        forget.llMemLength = LastMemLength;
        if (const HRESULT answer = Loader->SetObject(&forget); answer != S_OK) {
            ReportResult(answer, "DMPLAYER:\nSetObject!!");
        }
        DMUS_OBJECTDESC load = SegmentDescriptor(DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY);
        load.pbMemData = image.data();
        load.llMemLength = static_cast<std::int64_t>(image.length());
        LastMemLength = image.length();
        if (attempt == 0) win32::Sleep(0);
        const HRESULT answer = Loader->GetObject(&load, IID_IDirectMusicSegment, Segment.putVoid());
        if (answer == S_OK && Segment) break;
        if (attempt == 1) {
            ReportResult(answer == S_OK ? E_POINTER : answer, "DMPLAYER:\nGetObject");
            Segment.reset();
            InstrumentsDownloaded = false;
            SongLoaded = false;
            image.Free();
            return false;
        }
    }
    image.Free();

    if (BankSelectCut) Segment->SetParam(GUID_StandardMIDIFile, kAllGroups, 0, 0, Performance.get());

    MUSIC_TIME length = 0;
    HRESULT answer = Segment->GetLength(&length);
    if (answer != S_OK) {
        length = 0;
        answer = Segment->GetLength(&length);
    }
    // Never below 1: the display divides by it.
    SegmentLength = (answer == S_OK && length > 0) ? length : 1;

    InstrumentsDownloaded = false;
    SongLoaded = true;
    return true;
}

HRESULT DMPlayer::SendGMReset() { return SendSysex(kGMSystemOn, sizeof(kGMSystemOn)); }

void DMPlayer::SetVolume(int percent) {
    Volume_ = std::clamp(percent, 0, 100);
    if (Initialized && SelectedPort != -1) (void)SendMasterVolume();
}

// The performance scales the song's own master volume by it, so each port hears both.
HRESULT DMPlayer::SendMasterVolume() {
    if (!Performance) return E_POINTER;
    return Performance->SetMasterVolume(dmusic::MasterVolumeLevel(Volume_));
}

// One system-exclusive message to every port at once, ahead of anything the song has queued.
HRESULT DMPlayer::SendSysex(const BYTE* bytes, DWORD length) {
    if (!Performance) return E_POINTER;
    const auto size = static_cast<ULONG>(sizeof(DMUS_SYSEX_PMSG) + length);
    DMUS_PMSG* raw = nullptr;
    HRESULT answer = Performance->AllocPMsg(size, &raw);
    if (answer != S_OK) return answer;
    if (raw == nullptr) return E_POINTER;
    auto* msg = static_cast<DMUS_SYSEX_PMSG*>(raw);
    msg->dwSize = sizeof(DMUS_SYSEX_PMSG);
    msg->dwPChannel = 0;
    msg->dwVirtualTrackID = 0;
    msg->dwType = DMUS_PMSGT_SYSEX;
    msg->dwVoiceID = 0;
    msg->dwGroupID = kAllGroups;
    msg->dwLen = length;
    // The data bytes run on past bData's declared size, into the room allocated for them.
    BYTE* data = reinterpret_cast<BYTE*>(msg) + (reinterpret_cast<BYTE*>(&msg->bData) - reinterpret_cast<BYTE*>(msg));
    std::memcpy(data, bytes, length);
    if (succeeded(Performance->GetTime(nullptr, &msg->mtTime))) {
        msg->dwFlags = DMUS_PMSGF_MUSICTIME | DMUS_PMSGF_TOOL_IMMEDIATE;
    }
    answer = Performance->SendPMsg(msg);
    // An accepted message belongs to the performance; a refused one is still ours to free.
    if (failed(answer)) Performance->FreePMsg(msg);
    return answer;
}

// ---------------------------------------------------------------------------------------------------------
// Transport

void DMPlayer::Play() {
    if (!Initialized || !SongLoaded || PlayerState == PlayerStatePlaying) return;
    if (!Segment) {
        PlayerState = PlayerStateStopped;
        return;
    }
    if (!PortLost && PortFailed()) HandlePortLost();
    if (PortLost && !ReconnectPort()) return;
    if (SelectedPort == -1 || SelectedCaps == nullptr || !Performance) return;
    if ((SelectedCaps->dwFlags & DMUS_PC_DLS) != 0) {
        // Every play on a port that takes downloaded instruments, a resume included, downloads afresh.
        if (BankSelectCut) Segment->SetParam(GUID_StandardMIDIFile, kAllGroups, 0, 0, nullptr);
        if (InstrumentsDownloaded) UnloadInstruments();
        if (failed(Segment->SetParam(GUID_Download, kAllGroups, 0, 0, Performance.get()))) return;
        InstrumentsDownloaded = true;
    }
    win32::Sleep(0);
    // The volume goes ahead of the song's first message (an external port may have been reset since).
    (void)SendMasterVolume();
    if (failed(Performance->PlaySegment(Segment.get(), DMUS_SEGF_DEFAULT, 0, SegmentState.put()))) {
        SegmentState.reset();
        PlayerState = PlayerStateStopped;
        return;
    }
    PlayerState = PlayerStatePlaying;
    // An output that rested and could not be opened again.
    if (PortFailed()) {
        HandlePortLost();
        return;
    }
    if (SegmentState) {
        if (SegmentState->GetStartTime(&StartMusicTime) != S_OK) SegmentState->GetStartTime(&StartMusicTime);
    }
    if (Performance->MusicToReferenceTime(StartMusicTime, &StartRefTime) != S_OK) {
        Performance->MusicToReferenceTime(StartMusicTime, &StartRefTime);
    }
}

void DMPlayer::Pause() {
    if (PlayerState != PlayerStatePlaying || !Performance) return;
    Performance->Stop(nullptr, nullptr, 0, 0);
    // Should the clock not answer, the stretch counts as empty rather than as an undefined time.
    REFERENCE_TIME nowReference = StartRefTime;
    MUSIC_TIME nowMusic = StartMusicTime;
    (void)Performance->GetTime(&nowReference, &nowMusic);
    MusicOffset = static_cast<MUSIC_TIME>(static_cast<std::uint32_t>(MusicOffset) + static_cast<std::uint32_t>(nowMusic) -
                                          static_cast<std::uint32_t>(StartMusicTime));
    PlayedRefTime = PlayedRefTime + nowReference - StartRefTime;
    if (Segment) Segment->SetStartPoint(MusicOffset);
    SegmentState.reset();
    PlayerState = PlayerStatePaused;
}

void DMPlayer::Stop() {
    if (!Initialized || PlayerState == PlayerStateStopped) return;
    if (Tool) {
        const std::int32_t zeros[MidiTool::ChannelCount] = {};
        Tool->SetChannelLevels(zeros, MidiTool::ChannelCount);
    }
    if (Performance) Performance->Stop(nullptr, nullptr, 0, 0);
    if (Segment) Segment->SetStartPoint(0);
    SegmentState.reset();
    PlayedRefTime = 0;
    MusicOffset = 0;
    SongLoaded = true;
    PlayerState = PlayerStateStopped;
}

bool DMPlayer::GetPlayPosition(MUSIC_TIME& musicTime, REFERENCE_TIME& refTime) {
    if (PlayerState != PlayerStatePlaying && !SongLoaded) return false;
    musicTime = 0;
    refTime = 0;
    if (!SongLoaded) return true;
    if (!Performance) return false;
    REFERENCE_TIME nowReference = 0;
    MUSIC_TIME nowMusic = 0;
    if (Performance->GetTime(&nowReference, &nowMusic) != S_OK) return false;
    musicTime = static_cast<MUSIC_TIME>(static_cast<std::uint32_t>(nowMusic) - static_cast<std::uint32_t>(StartMusicTime) +
                                        static_cast<std::uint32_t>(MusicOffset));
    refTime = nowReference - StartRefTime + PlayedRefTime;
    return true;
}

void DMPlayer::GetChannelLevels(std::int32_t* values, unsigned count) {
    if (values == nullptr) return;
    if (Tool) {
        Tool->GetChannelLevels(values, count);
    } else {
        std::fill(values, values + count, 0);
    }
}

void DMPlayer::SetChannelLevels(const std::int32_t* values, unsigned count) {
    if (Tool) Tool->SetChannelLevels(values, count);
}

// ---------------------------------------------------------------------------------------------------------
// End of song

vcl::LRESULT DMPlayer::HandleSegmentNotification() {
    if (vcl::Application::Terminated()) return SegmentMessageHandled;
    // The engine also signals when the port's output fails; what it queued stays for the next message.
    if (!PortLost && PortFailed()) {
        HandlePortLost();
        return SegmentMessageHandled;
    }
    if (PlayerState == PlayerStateStopped) return SegmentMessageHandled;
    if (!Performance || !Segment) return SegmentMessageHandled;
    DMUS_NOTIFICATION_PMSG* notification = nullptr;
    if (Performance->GetNotificationPMsg(&notification) != S_OK || notification == nullptr) {
        return SegmentMessageHandled;
    }
    const bool songEnded = notification->guidNotificationType == GUID_NOTIFICATION_SEGMENT &&
                           notification->dwNotificationOption == DMUS_NOTIFICATION_SEGEND;
    if (!songEnded) {
        Performance->FreePMsg(notification);
        return SegmentMessageHandled;
    }
    bool repeat = false;
    {
        win32::CriticalSectionLock hold(Lock);
        repeat = SingleRepeat;
    }
    if (repeat) {
        if (PlayerState == PlayerStatePlaying) {
            Stop();
            Play();
        }
        Performance->FreePMsg(notification);
        return SegmentMessageHandled;
    }
    Stop();
    // The notification is handed back before OnSongEnd runs: its handler may run a message loop in which
    // the window closes and the player is destroyed, so nothing of the player is touched after it.
    Performance->FreePMsg(notification);
    if (OnSongEnd) {
        const auto onSongEnd = OnSongEnd;
        onSongEnd(this);
    }
    return SegmentMessageHandled;
}
