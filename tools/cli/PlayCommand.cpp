// quorvane-cli play FILE [--port N]: the song in real time through one of the engine's output ports
// (the synthesizer unless another is named), with a progress line. Ctrl+C stops it cleanly.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/engine/Engine.h"
#include "platform/dmusic/engine/PortStatus.h"
#include "platform/dmusic/engine/SongFile.h"
#include "platform/dmusic/loader/Segment.h"
#include "platform/win32/Win32.h"
#include "tools/cli/Command.h"
#include "tools/cli/SongImage.h"

namespace {

using namespace dmusic;

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) { interrupted.store(true); }

int Fail(const std::string& text) {
    std::fprintf(stderr, "\nquorvane-cli play: %s\n", text.c_str());
    return 1;
}

// The port's description as UTF-8, for messages.
std::string PortName(const DMUS_PORTCAPS& caps) {
    std::string out;
    for (const WCHAR* c = caps.wszDescription; *c != 0 && c < std::end(caps.wszDescription); ++c) {
        const auto u = static_cast<unsigned>(*c);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u >= 0xE000) {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += '?';
        }
    }
    return out;
}

// The last words on the audio's health: underruns, when there were any.
void ReportUnderruns(std::uint32_t underruns) {
    if (underruns == 0) return;
    std::fprintf(stderr, "  %u audio underrun%s (the sound had gaps)\n", underruns, underruns == 1 ? "" : "s");
}

std::string Clock(REFERENCE_TIME t) {
    const long long seconds = std::max<REFERENCE_TIME>(t, 0) / 10'000'000;
    char text[32];
    std::snprintf(text, sizeof(text), "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

int runPlay(const std::vector<std::string>& args) {
    std::string path;
    long portIndex = -1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port") {
            char* end = nullptr;
            if (i + 1 >= args.size() || (portIndex = std::strtol(args[i + 1].c_str(), &end, 10), *end != '\0') || portIndex < 0) {
                std::fprintf(stderr, "quorvane-cli play: --port takes a port index from 'quorvane-cli ports'\n");
                return 2;
            }
            ++i;
        } else if (!args[i].empty() && args[i][0] == '-') {
            std::fprintf(stderr, "quorvane-cli play: unknown option %s\nusage: quorvane-cli play FILE [--port N]\n", args[i].c_str());
            return 2;
        } else if (path.empty()) {
            path = args[i];
        } else {
            std::fprintf(stderr, "usage: quorvane-cli play FILE [--port N]\n");
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: quorvane-cli play FILE [--port N]\n");
        return 2;
    }
    engine::SongDataPtr song;
    std::string error;
    if (!cli::LoadSong(path, &song, error)) return Fail(error);

    engine::RegisterEngineClasses({});
    (void)CoInitialize(nullptr);
    Ref<IDirectMusicPerformance> performance;
    HRESULT hr = CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                  IID_IDirectMusicPerformance, performance.putVoid());
    Ref<IDirectMusic> directMusic;
    if (succeeded(hr)) hr = performance->Init(directMusic.put(), nullptr, nullptr);
    if (failed(hr)) return Fail("the engine did not start (" + engine::ResultText(hr) + ")");
    struct Close {
        IDirectMusicPerformance* p;
        ~Close() {
            p->CloseDown();
            CoUninitialize();
        }
    } closer{performance.get()};

    // The port: the one asked for, else the last one listed (the synthesizer).
    DMUS_PORTCAPS caps{};
    DWORD count = 0;
    for (DWORD i = 0;; ++i) {
        DMUS_PORTCAPS c{};
        c.dwSize = sizeof(c);
        if (directMusic->EnumPort(i, &c) != S_OK) break;
        ++count;
        if (static_cast<long>(i) == portIndex || portIndex < 0) caps = c;
    }
    if (portIndex >= static_cast<long>(count)) return Fail("there is no port " + std::to_string(portIndex) + " (see 'quorvane-cli ports')");
    if (caps.dwClass != DMUS_PC_OUTPUTCLASS) return Fail("port " + std::to_string(portIndex) + " is an input");
    DMUS_PORTPARAMS params{};
    params.dwSize = sizeof(params);
    params.dwValidParams = DMUS_PORTPARAMS_CHANNELGROUPS;
    params.dwChannelGroups = 1;
    if ((caps.dwEffectFlags & DMUS_EFFECT_REVERB) != 0) {
        params.dwValidParams |= DMUS_PORTPARAMS_EFFECTS;
        params.dwEffectFlags = DMUS_EFFECT_REVERB;
    }
    Ref<IDirectMusicPort> port;
    hr = directMusic->CreatePort(caps.guidPort, &params, port.put(), nullptr);
    if (failed(hr)) return Fail("the port could not be made (" + engine::ResultText(hr) + ")");
    win32::DebugOutputCapture why;
    hr = port->Activate(win32::TRUE);
    if (failed(hr)) {
        std::string text = "the port could not be opened (" + engine::ResultText(hr) + ")";
        for (const std::string& line : why.writes()) text += "\n  " + line;
        return Fail(text);
    }
    if (failed(hr = performance->AddPort(port.get())) || failed(hr = performance->AssignPChannelBlock(0, port.get(), 1))) {
        port->Activate(win32::FALSE);
        return Fail("the port could not be attached (" + engine::ResultText(hr) + ")");
    }
    Ref<engine::Segment> segment = engine::Segment::create(song);
    if ((caps.dwFlags & DMUS_PC_DLS) != 0) (void)segment->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, performance.get());

    const win32::HANDLE event = win32::CreateEvent(true, false);
    (void)performance->SetNotificationHandle(event, 0);
    (void)performance->AddNotificationType(GUID_NOTIFICATION_SEGMENT);
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);

    // A moment for the audio output to settle into its stride before the first note.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Ref<IDirectMusicSegmentState> state;
    hr = performance->PlaySegment(segment.get(), DMUS_SEGF_DEFAULT, 0, state.put());
    if (failed(hr)) return Fail("the song could not be played (" + engine::ResultText(hr) + ")");
    MUSIC_TIME start = 0;
    (void)state->GetStartTime(&start);
    REFERENCE_TIME startRef = 0;
    REFERENCE_TIME endRef = 0;
    (void)performance->MusicToReferenceTime(start, &startRef);
    (void)performance->MusicToReferenceTime(start + song->length, &endRef);
    const std::string total = Clock(endRef - startRef);

    Ref<engine::PortStatus> status;
    (void)port->QueryInterface(engine::IID_PortStatus, status.putVoid());
    bool ended = false;
    bool lost = false;
    while (!ended && !lost && !interrupted.load()) {
        (void)win32::WaitForSingleObject(event, 100);
        win32::ResetEvent(event);
        DMUS_NOTIFICATION_PMSG* n = nullptr;
        while (performance->GetNotificationPMsg(&n) == S_OK) {
            ended = ended || n->dwNotificationOption == DMUS_NOTIFICATION_SEGEND;
            performance->FreePMsg(n);
        }
        REFERENCE_TIME now = 0;
        (void)performance->GetTime(&now, nullptr);
        const double part = endRef > startRef ? std::clamp(static_cast<double>(now - startRef) / static_cast<double>(endRef - startRef), 0.0, 1.0) : 1.0;
        const int filled = static_cast<int>(part * 30);
        std::fprintf(stderr, "\r  %s / %s  [%s%s]", Clock(now - startRef).c_str(), total.c_str(),
                     std::string(static_cast<std::size_t>(filled), '#').c_str(), std::string(static_cast<std::size_t>(30 - filled), ' ').c_str());
        std::fflush(stderr);
        lost = status && status->OutputFailed();
    }
    // The last notes ring out, unless the user stopped the song.
    for (int i = 0; i < 10 && !interrupted.load() && ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)performance->Stop(nullptr, nullptr, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if ((caps.dwFlags & DMUS_PC_DLS) != 0) (void)segment->SetParam(GUID_Unload, 0xFFFFFFFF, 0, 0, performance.get());
    (void)performance->SetNotificationHandle(nullptr, 0);
    port->Activate(win32::FALSE);
    (void)performance->RemovePort(port.get());
    win32::CloseHandle(event);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    const std::uint32_t underruns = status ? status->Underruns() : 0;
    if (lost) {
        ReportUnderruns(underruns);
        return Fail("the output \"" + PortName(caps) + "\" was lost (its sound server stopped or its device went away)");
    }
    std::fprintf(stderr, interrupted.load() ? "\n  stopped\n" : "\n");
    ReportUnderruns(underruns);
    return interrupted.load() ? 130 : 0;
}

cli::CommandRegistration reg{"play", "play FILE [--port N]   the song in real time (Ctrl+C stops it)", &runPlay};

}  // namespace
