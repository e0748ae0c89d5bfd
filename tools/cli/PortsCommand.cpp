// quorvane-cli ports: the engine's port list as EnumPort gives it, one port a line:
// INDEX <tab> output|input <tab> FLAGS <tab> NAME

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dmusic/DMusic.h"
#include "platform/dmusic/engine/SongFile.h"
#include "tools/cli/Command.h"
#include "tools/cli/EngineSession.h"

namespace {

using namespace dmusic;

// Walks the engine's ports by index until EnumPort answers anything but S_OK, printing one
// tab-separated line for each. The handler refuses arguments, then starts an engine session before
// it asks for ports, and the result that ended the walk decides the exit status. Two helpers make
// the raw capabilities printable: one re-encodes the UTF-16 name as UTF-8, the other joins the
// names of the set flag bits.
std::string Utf8(const WCHAR* text) {
    std::string out;
    // A name that fills the array has no terminating zero, so the scan also stops after 128 units.
    for (std::size_t i = 0; i < 128 && text[i] != 0; ++i) {
        char32_t c = text[i];
        // A surrogate pair is one character: D83C DFB5 gives 10000 + F000 + 3B5 = 1F3B5, written
        // below as F0 9F 8E B5. The extra step of i skips the low half.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < 128 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string FlagNames(DWORD flags) {
    static const std::pair<DWORD, const char*> kNames[] = {
        {DMUS_PC_DLS, "DLS"}, {DMUS_PC_EXTERNAL, "EXTERNAL"}, {DMUS_PC_SOFTWARESYNTH, "SOFTWARESYNTH"},
        {DMUS_PC_GMINHARDWARE, "GMINHARDWARE"}, {DMUS_PC_GSINHARDWARE, "GSINHARDWARE"},
        {DMUS_PC_XGINHARDWARE, "XGINHARDWARE"}};
    std::string out;
    for (const auto& [bit, name] : kNames) {
        // The table's order sets the order of the names: DLS with SOFTWARESYNTH gives
        // DLS|SOFTWARESYNTH. Bits that are not in the table are passed over.
        if ((flags & bit) == 0) continue;
        if (!out.empty()) out += '|';
        out += name;
    }
    return out.empty() ? "-" : out;
}

int runPorts(const std::vector<std::string>& args) {
    if (!args.empty()) return cli::UsageError("ports", "takes no arguments");
    cli::EngineSession session;
    if (const HRESULT hr = session.start(); failed(hr)) {
        return cli::Failure("ports", "the engine did not start (" + engine::ResultText(hr) + ")");
    }
    HRESULT hr = S_OK;
    for (DWORD index = 0;; ++index) {
        DMUS_PORTCAPS caps{};
        // The caller must state the structure's size before EnumPort fills it; caps is zeroed anew
        // for each port.
        caps.dwSize = sizeof(caps);
        hr = session.directMusic()->EnumPort(index, &caps);
        // S_FALSE marks the end of the list and is itself a success code, so testing failed() here
        // would loop on past the last port.
        if (hr != S_OK) break;
        std::printf("%u\t%s\t%s\t%s\n", index, caps.dwClass == DMUS_PC_OUTPUTCLASS ? "output" : "input",
                    FlagNames(caps.dwFlags).c_str(), Utf8(caps.wszDescription).c_str());
    }
    // Only an error code gets here as a failure; the lines already printed stay printed.
    if (failed(hr)) return cli::Failure("ports", "the port list could not be read to its end (" + engine::ResultText(hr) + ")");
    return 0;
}

const cli::CommandRegistration registration{
    "ports", "ports", "the engine's output and input ports, one a line",
    "  Four columns separated by tabs:\n"
    "    INDEX   the number that 'quorvane-cli play FILE --port INDEX' takes\n"
    "    KIND    output or input\n"
    "    FLAGS   the port's capabilities joined by |: DLS (takes downloaded instruments), EXTERNAL,\n"
    "            SOFTWARESYNTH, GMINHARDWARE, GSINHARDWARE, XGINHARDWARE; - for none\n"
    "    NAME    the port's name (UTF-8)\n"
    "  The software synthesizer is listed last: it is the port the player attaches at start-up.\n",
    &runPorts};

}  // namespace
