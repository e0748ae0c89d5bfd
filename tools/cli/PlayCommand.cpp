// quorvane-cli play FILE [--port N]: the song in real time through one of the engine's output ports
// (the synthesizer unless another is named), with a progress line on a terminal and one line at the end.
// Ctrl+C stops it cleanly.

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
#include "platform/dmusic/engine/PortStatus.h"
#include "platform/dmusic/engine/SongFile.h"
#include "platform/dmusic/loader/SongPosition.h"
#include "platform/dmusic/loader/Segment.h"
#include "platform/win32/Win32.h"
#include "tools/cli/Command.h"
#include "tools/cli/EngineSession.h"
#include "tools/cli/SongImage.h"

namespace {

using namespace dmusic;

// Set by the signal handler and polled by runPlay, which does the stopping itself.
std::atomic<bool> interrupted{false};

// Only sets the flag: printing or calling the engine is not allowed in a signal handler. The C
// linkage is what std::signal's handlers are expected to have.
extern "C" void OnInterrupt(int) { interrupted.store(true); }

// Whether the progress line is drawn: only for a person watching, never into a pipe or a file.
bool progressShown = false;

int Fail(const std::string& text) {
    // The progress line ends without a line break, so the message would otherwise run on from it.
    if (progressShown) std::fputc('\n', stderr);
    return cli::Failure("play", text);
}

// The port's description as UTF-8, for messages.
std::string PortName(const DMUS_PORTCAPS& caps) {
    std::string out;
    for (const WCHAR* c = caps.wszDescription; *c != 0 && c < std::end(caps.wszDescription); ++c) {
        const auto u = static_cast<unsigned>(*c);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            // Two bytes carry 5 and 6 bits: U+00E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u >= 0xE000) {
            // Three bytes carry 4, 6 and 6 bits: U+6B4C becomes E6 AD 8C.
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // Surrogates are not paired up, so a character beyond U+FFFF comes out as two question
            // marks.
            out += '?';
        }
    }
    return out;
}

// What the end says of the audio's health: the underruns, when there were any.
std::string Underruns(std::uint32_t underruns) {
    // Empty when there were none, so callers can append the result without asking.
    if (underruns == 0) return {};
    return " (" + std::to_string(underruns) + " audio underrun" + (underruns == 1 ? "" : "s") + ": the sound had gaps)";
}

std::string Clock(REFERENCE_TIME t) {
    // Reference time counts 100-nanosecond units, ten million to the second, and the fraction is
    // dropped: 1,259,000,000 is 125 seconds and shows as 2:05. A time before the start shows as
    // 0:00, and an hour as 60:00.
    const long long seconds = std::max<REFERENCE_TIME>(t, 0) / 10'000'000;
    char text[32];
    std::snprintf(text, sizeof(text), "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

// The line play ends with, on standard output: how far the song went.
std::string EndLine(const std::string& path, bool toTheEnd, REFERENCE_TIME played, REFERENCE_TIME total) {
    if (toTheEnd) return "played " + path + ": " + Clock(total) + " to the end";
    return "stopped " + path + " at " + Clock(std::min(played, total)) + " of " + Clock(total);
}

// Loads the song before it starts the engine, so a bad file fails without an output being opened.
// Then it makes and attaches a port, starts the segment and polls until the song ends, the output
// is lost or a signal comes. What follows the loop undoes the setup in an order that matters.
int runPlay(const std::vector<std::string>& args) {
    std::string path;
    long portIndex = -1;
    double startSeconds = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--start") {
            char* end = nullptr;
            // The comma stores the number and then tests where parsing stopped, so "1.5x" is
            // refused. The negated comparison also refuses NaN, for which every ordering test is
            // false.
            if (i + 1 >= args.size() || args[i + 1].empty() ||
                (startSeconds = std::strtod(args[i + 1].c_str(), &end), *end != '\0') || !(startSeconds >= 0) ||
                startSeconds > 360000) {
                return cli::UsageError("play", "--start takes seconds from 0 to 360000");
            }
            ++i;
        } else if (args[i] == "--port") {
            char* end = nullptr;
            // Negative numbers are refused so that -1 can go on meaning that no port was asked
            // for.
            if (i + 1 >= args.size() || args[i + 1].empty() ||
                (portIndex = std::strtol(args[i + 1].c_str(), &end, 10), *end != '\0') || portIndex < 0) {
                return cli::UsageError("play", "--port takes a port index from 'quorvane-cli ports'");
            }
            ++i;
        } else if (!args[i].empty() && args[i][0] == '-') {
            return cli::UsageError("play", "unknown option " + args[i]);
        } else if (path.empty() && !args[i].empty()) {
            path = args[i];
        } else {
            return cli::UsageError("play", "give one song file");
        }
    }
    if (path.empty()) return cli::UsageError("play", "give one song file");
    engine::SongDataPtr song;
    std::string error;
    if (!cli::LoadSong(path, &song, error)) return Fail(error);

    cli::EngineSession session;
    HRESULT hr = session.start();
    if (failed(hr)) return Fail("the engine did not start (" + engine::ResultText(hr) + ")");
    // These two are borrowed from the session. It is declared before the port and the segment, so
    // it is destroyed after them.
    IDirectMusicPerformance* const performance = session.performance();
    IDirectMusic* const directMusic = session.directMusic();

    // The port: the one asked for, else the last one listed (the synthesizer).
    DMUS_PORTCAPS caps{};
    DWORD count = 0;
    // Goes through the whole list even after a match, because the count is needed below. With
    // three ports and --port 1 only the second is kept; with no option each one replaces the one
    // before, and the last stays.
    for (DWORD i = 0;; ++i) {
        DMUS_PORTCAPS c{};
        c.dwSize = sizeof(c);
        if (directMusic->EnumPort(i, &c) != S_OK) break;
        ++count;
        if (static_cast<long>(i) == portIndex || portIndex < 0) caps = c;
    }
    if (portIndex >= static_cast<long>(count)) return Fail("there is no port " + std::to_string(portIndex) + " (see 'quorvane-cli ports')");
    if (caps.dwClass != DMUS_PC_OUTPUTCLASS) return Fail("port " + std::to_string(portIndex) + " is an input, not an output");
    DMUS_PORTPARAMS params{};
    params.dwSize = sizeof(params);
    // A port reads only the fields marked here. One channel group is sixteen MIDI channels, enough
    // for the single block assigned below.
    params.dwValidParams = DMUS_PORTPARAMS_CHANNELGROUPS;
    params.dwChannelGroups = 1;
    // Reverb is requested only from a port that says it has it.
    if ((caps.dwEffectFlags & DMUS_EFFECT_REVERB) != 0) {
        params.dwValidParams |= DMUS_PORTPARAMS_EFFECTS;
        params.dwEffectFlags = DMUS_EFFECT_REVERB;
    }
    Ref<IDirectMusicPort> port;
    hr = directMusic->CreatePort(caps.guidPort, &params, port.put(), nullptr);
    if (failed(hr)) return Fail("the output port could not be made (" + engine::ResultText(hr) + ")");
    // Set up just before the port is opened, so that what is written to the debug output during a
    // failed opening can be added to the message.
    win32::DebugOutputCapture why;
    hr = port->Activate(win32::TRUE);
    if (failed(hr)) {
        std::string text = "the output port could not be opened (" + engine::ResultText(hr) + ")";
        for (const std::string& line : why.writes()) text += "\n  " + line;
        return Fail(text);
    }
    // Ties performance channels 0 to 15 to the port's group 1. Without this the song's messages
    // would have no port to go to.
    if (failed(hr = performance->AddPort(port.get())) || failed(hr = performance->AssignPChannelBlock(0, port.get(), 1))) {
        port->Activate(win32::FALSE);
        return Fail("the output port could not be attached (" + engine::ResultText(hr) + ")");
    }
    Ref<engine::Segment> segment = engine::Segment::create(song);
    // From a point inside the song: the engine chases the channels' state to it, as the player's seek does.
    const MUSIC_TIME startPoint = engine::StartPointFor(*song, engine::SongTimeAtSeconds(*song, startSeconds));
    (void)segment->SetStartPoint(startPoint);
    // How long the song takes from its beginning to the start point; it turns clock times into
    // song positions below.
    const REFERENCE_TIME skipped = engine::SongReferenceAt(*song, startPoint);
    if ((caps.dwFlags & DMUS_PC_DLS) != 0) (void)segment->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, performance);

    const win32::HANDLE event = win32::CreateEvent(true, false);
    (void)performance->SetNotificationHandle(event, 0);
    (void)performance->AddNotificationType(GUID_NOTIFICATION_SEGMENT);
    // Installed before the pause and the start of play, so a Ctrl+C in between is not lost: the
    // loop is then never entered and the song ends as stopped. Earlier than this, Ctrl+C simply
    // ends the program.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);

    // A moment for the audio output to settle into its stride before the first note.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Ref<IDirectMusicSegmentState> state;
    hr = performance->PlaySegment(segment.get(), DMUS_SEGF_DEFAULT, 0, state.put());
    if (failed(hr)) return Fail(path + " could not be played (" + engine::ResultText(hr) + ")");
    MUSIC_TIME start = 0;
    (void)state->GetStartTime(&start);
    // First the clock times at which play begins and will end; then the start is moved back by the
    // part skipped. Starting 60 s into a 180 s song at clock time 1000 s gives an end at 1120 and
    // a start at 940, so the total is 3:00 and the first position 1:00.
    REFERENCE_TIME startRef = 0;
    REFERENCE_TIME endRef = 0;
    (void)performance->MusicToReferenceTime(start, &startRef);
    (void)performance->MusicToReferenceTime(start + song->length - startPoint, &endRef);
    // Positions are the song's own, counted from its beginning.
    startRef -= skipped;
    const std::string total = Clock(endRef - startRef);

    // Stays null when the port does not offer this interface; a lost output is then not noticed
    // and no underruns are reported.
    Ref<engine::PortStatus> status;
    (void)port->QueryInterface(engine::IID_PortStatus, status.putVoid());
    // Asks about standard error, where the line is drawn, so it still appears when standard output
    // is redirected.
    progressShown = win32::IsTerminal(win32::StandardStream::Error);
    bool ended = false;
    bool lost = false;
    REFERENCE_TIME now = startRef + skipped;
    // The wait lasts at most 100 ms, so a signal, a lost output and the progress line are attended
    // to even when no notification comes.
    while (!ended && !lost && !interrupted.load()) {
        (void)win32::WaitForSingleObject(event, 100);
        // Reset before the queue is emptied: a notification that arrives meanwhile sets the event
        // again and the next wait returns at once. The other way round its signal could be wiped
        // out.
        win32::ResetEvent(event);
        DMUS_NOTIFICATION_PMSG* n = nullptr;
        while (performance->GetNotificationPMsg(&n) == S_OK) {
            // Once true it stays true, whatever else is in the queue. Each message taken must be
            // given back with FreePMsg.
            ended = ended || n->dwNotificationOption == DMUS_NOTIFICATION_SEGEND;
            performance->FreePMsg(n);
        }
        (void)performance->GetTime(&now, nullptr);
        lost = status && status->OutputFailed();
        if (!progressShown) continue;
        // The clock may stand outside the song's span, and a negative share would make the bar's
        // lengths below wrap to huge sizes. A song of no length counts as complete.
        const double part = endRef > startRef ? std::clamp(static_cast<double>(now - startRef) / static_cast<double>(endRef - startRef), 0.0, 1.0) : 1.0;
        const int filled = static_cast<int>(part * 30);
        // The carriage return draws over the previous line. Halfway through, the bar is 15 marks
        // and 15 spaces, so its width stays the same.
        std::fprintf(stderr, "\r  %s / %s  [%s%s]", Clock(now - startRef).c_str(), total.c_str(),
                     std::string(static_cast<std::size_t>(filled), '#').c_str(), std::string(static_cast<std::size_t>(30 - filled), ' ').c_str());
        std::fflush(stderr);
    }
    // The last notes ring out, unless the user stopped the song.
    for (int i = 0; i < 10 && !interrupted.load() && ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)performance->Stop(nullptr, nullptr, 0, 0);
    // Leaves a moment for the stop to take effect while the port is still active.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The counterpart of the download above, done while the port is still attached to the
    // performance.
    if ((caps.dwFlags & DMUS_PC_DLS) != 0) (void)segment->SetParam(GUID_Unload, 0xFFFFFFFF, 0, 0, performance);
    (void)performance->SetNotificationHandle(nullptr, 0);
    port->Activate(win32::FALSE);
    (void)performance->RemovePort(port.get());
    // Closed only after the performance has let go of the handle, as it could otherwise signal an
    // event that no longer exists.
    win32::CloseHandle(event);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // Read once play is over, so the count covers all of it. The reference held in status keeps
    // the object alive although the port has been removed.
    const std::uint32_t underruns = status ? status->Underruns() : 0;
    // Comes before the normal ending, so a lost output gives exit code 1 even if the song's end
    // was noticed in the same pass.
    if (lost) {
        return Fail("the output \"" + PortName(caps) + "\" was lost (its sound server stopped or its device went away)" +
                    Underruns(underruns));
    }
    if (progressShown) std::fputc('\n', stderr);
    std::printf("%s%s\n", EndLine(path, ended, now - startRef, endRef - startRef).c_str(), Underruns(underruns).c_str());
    // 130 is the shells' customary code for a program ended by Ctrl+C, 128 plus signal number 2. A
    // stop by SIGTERM returns it too.
    return ended ? 0 : 130;
}

const cli::CommandRegistration registration{
    "play", "play FILE [--port N] [--start SECONDS]", "plays the song in real time through an output port; Ctrl+C stops it",
    "  --port N   the port of that index in 'quorvane-cli ports' (default: the last, the software\n"
    "             synthesizer)\n"
    "  --start SECONDS  begin that far into the song (at most its end), with the programs, controllers,\n"
    "             pitch bends, system exclusives and tempo in force there sent first\n"
    "  On a terminal a progress line (position / length and a bar) is drawn on standard error. Into a\n"
    "  pipe or a file nothing is drawn. At the end one line on standard output: \"played FILE: LENGTH to\n"
    "  the end\", or \"stopped FILE at POSITION of LENGTH\" (exit code 130) when it was stopped, followed by\n"
    "  the number of audio underruns in parentheses when there were any. A lost output (its sound server\n"
    "  stopped, its device went away) ends it with a message naming the output and exit code 1.\n",
    &runPlay};

}  // namespace
