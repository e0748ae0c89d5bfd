/*
 * Translates between the stored integer codes and the choices the interface works with, and builds
 * the open dialog's filter. The decoding functions accept any integer: an unknown code ends in a
 * default or in no value, never in an error.
 */
#include "app/SettingsCodes.h"

#include <QCoreApplication>

#include "songtext/SongKinds.h"

ChannelBarsMode ChannelBarsModeFromCode(int code) {
    if (code == 2) return ChannelBarsMode::BarsOnly;
    if (code == 3) return ChannelBarsMode::LinesOnly;
    return ChannelBarsMode::Normal;
}

int ChannelBarsCode(bool normal, bool barsOnly, bool linesOnly) {
    if (normal) return 1;
    if (barsOnly) return 2;
    if (linesOnly) return 3;
    return 1;
}

int TimerIntervalFor(ChannelBarsMode mode) { return mode == ChannelBarsMode::BarsOnly ? 100 : 50; }

int ChannelColorBaseFromCode(int code) { return code == 10 ? 10 : 0; }

int TimeColorRowFromCode(int code) { return code == 1 ? 1 : 0; }

std::optional<RepeatTicks> RepeatTicksFromCode(int code) {
    if (code == 1) return RepeatTicks{true, false};
    if (code == 2) return RepeatTicks{false, true};
    return std::nullopt;
}

// Code 0 does not survive a round trip as two cleared ticks: RepeatTicksFromCode gives nothing for
// it.
int PlayerModeCode(bool single, bool multi) {
    if (single) return 1;
    if (multi) return 2;
    return 0;
}

std::string OpenDialogFilter(bool converterPresent) {
    std::string filter = "MIDI File (*mid,*rmi)|" + SongKindPatterns(SongImageSource::FileAsIs) + "|" +
                         QCoreApplication::translate("TForm1", "リストファイル").toStdString() + "|*.txt";
    // The converter's pair is appended last, so the MIDI and list entries keep their positions
    // whether or not it is offered.
    if (converterPresent) {
        filter += "|" + QCoreApplication::translate("TForm1", "RCPファイル").toStdString() + "|" +
                  SongKindPatterns(SongImageSource::Converter);
    }
    return filter;
}
