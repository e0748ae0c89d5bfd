#pragma once
// The stored settings: value names, defaults, the codes the menu ticks are stored as, and the order of
// reading and writing. Values live under the program's settings key as strings.

#include <optional>
#include <string>

#include "playlist/PlaylistHost.h"

namespace settings {

inline constexpr const char* MSMB = "MSMB";
inline constexpr const char* ClBar = "clBar";
inline constexpr const char* ChannelBars = "channelBars";
inline constexpr const char* ChannelColor = "channelColor";
inline constexpr const char* TimeColor = "TimeColor";
inline constexpr const char* RecentLists = "RecentLists";
inline constexpr const char* LastTitle = "LASTTITLE";
inline constexpr const char* PlayerMode = "PlayerMode";
// The SoundFont of the built-in synthesizer; empty or missing: the system's General MIDI SoundFont.
inline constexpr const char* SoundFont = "SoundFont";
// The interface's language: "en" for English; missing or anything else: Japanese. Read only.
inline constexpr const char* Language = "Language";

// A name that normally names no file, so a first start restores no list.
inline constexpr const char* NoRecentList = "NotExistList";
inline constexpr const char* NoTitle = "NOTITLE";

}  // namespace settings

// Every value as it was read, or its default when it was missing, unparsable or not read at all.
struct StoredSettings {
    bool msmb = true;         // LSBMSBcut1
    bool clBar = true;        // K7
    int channelBars = 1;      // 1 K3, 2 K9, 3 K4
    int channelColor = 0;     // ChannelColorBase
    int timeColor = 0;        // TimeColorRow
    std::string recentLists = settings::NoRecentList;
    std::string lastTitle = settings::NoTitle;
    int playerMode = 0;       // 0 none, 1 K1, 2 K5
};

// Reads the values in their order into out. A value that cannot be read throws (the reader's error):
// the values before it keep what was read, the rest keep their defaults.
template <class Reader>
void ReadStoredSettings(Reader& reader, StoredSettings& out) {
    out.msmb = reader.ReadBool(settings::MSMB, out.msmb);
    out.clBar = reader.ReadBool(settings::ClBar, out.clBar);
    out.channelBars = reader.ReadInteger(settings::ChannelBars, out.channelBars);
    out.channelColor = reader.ReadInteger(settings::ChannelColor, out.channelColor);
    out.timeColor = reader.ReadInteger(settings::TimeColor, out.timeColor);
    out.recentLists = reader.ReadString(settings::RecentLists, out.recentLists);
    out.lastTitle = reader.ReadString(settings::LastTitle, out.lastTitle);
    out.playerMode = reader.ReadInteger(settings::PlayerMode, out.playerMode);
}

// Writes the seven values kept at exit, in their order ("RecentLists" is written by its own commands).
// A failing write throws and leaves the values after it as the store held them.
template <class Writer>
void WriteStoredSettings(Writer& writer, const StoredSettings& values) {
    writer.WriteBool(settings::MSMB, values.msmb);
    writer.WriteBool(settings::ClBar, values.clBar);
    writer.WriteInteger(settings::ChannelBars, values.channelBars);
    writer.WriteInteger(settings::ChannelColor, values.channelColor);
    writer.WriteInteger(settings::TimeColor, values.timeColor);
    writer.WriteString(settings::LastTitle, values.lastTitle);
    writer.WriteInteger(settings::PlayerMode, values.playerMode);
}

enum class ChannelBarsMode { Normal, BarsOnly, LinesOnly };  // K3, K9, K4

// 2 bars only, 3 lines only, anything else normal.
[[nodiscard]] ChannelBarsMode ChannelBarsModeFromCode(int code);
// 1 normal, else 2 bars only, else 3 lines only, else 1.
[[nodiscard]] int ChannelBarsCode(bool normal, bool barsOnly, bool linesOnly);
// Bars only redraws every 100 ms, the other modes every 50 ms.
[[nodiscard]] int TimerIntervalFor(ChannelBarsMode mode);

// 10 selects the second channel colour, anything else the first (0).
[[nodiscard]] int ChannelColorBaseFromCode(int code);
// 1 selects the second position colour, anything else the first (0).
[[nodiscard]] int TimeColorRowFromCode(int code);

struct RepeatTicks {
    bool single;  // K1
    bool multi;   // K5
};
// 1 single-song repeat, 2 multi-song repeat; nothing for any other code (the ticks stay as designed).
[[nodiscard]] std::optional<RepeatTicks> RepeatTicksFromCode(int code);
// 1 when single-song repeat is ticked, else 2 when multi-song repeat is, else 0.
[[nodiscard]] int PlayerModeCode(bool single, bool multi);

// The open dialog's filter, in the class library's "description|patterns|..." form, with the patterns of
// the song kinds; RCP-family files are offered only when the converter library is present.
[[nodiscard]] std::string OpenDialogFilter(bool converterPresent);
