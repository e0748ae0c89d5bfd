// The result reporter: a label and the result's text as two separate debug-output writes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "engine/ReportResult.h"
#include "platform/dmusic/DMusic.h"
#include "platform/win32/Win32.h"

using namespace dmusic;
using ::testing::ElementsAreArray;

namespace {

// One row of the table: the two arguments of ReportResult and the exact debug writes expected, in
// order. `name` becomes the last part of the test's name, so it has to be unique and hold only
// characters that GoogleTest accepts there.
struct ReportCase {
    const char* name;
    HRESULT result;
    const char* label;
    std::vector<std::string> writes;
};

// GoogleTest finds this overload because it sits in the row type's own namespace. Without it a
// failing row would be printed as raw bytes.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class Report : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Report, Writes) {
    const auto& c = GetParam();
    // The capture exists before the call, so both writes fall within its lifetime.
    win32::DebugOutputCapture capture;
    ReportResult(c.result, c.label);
    // Compares number, order and content. A label and text joined into one write would fail, and
    // so would an extra empty write for the empty label.
    EXPECT_THAT(capture.writes(), ElementsAreArray(c.writes));
}

// The value 2 is a success code by its sign, yet it gets the same unknown text as E_ABORT, so the
// lookup goes by exact code and not by success or failure. The final lambda names the tests, for
// example ReportResult/Report.Writes/ComFailure.
INSTANTIATE_TEST_SUITE_P(
    ReportResult, Report,
    ::testing::Values(
        ReportCase{"SuccessAfterTheLabel", S_OK, "DMPLAYER:\nClearCache",
                   {"DMPLAYER:\nClearCache", "The operation was completed successfully.\n"}},
        ReportCase{"SuccessCodeNothingToDo", S_FALSE, "DMPLAYER:\nSetObject!!",
                   {"DMPLAYER:\nSetObject!!", "The method succeeded, but there was nothing to do.\n"}},
        ReportCase{"EngineSuccessCode", DMUS_S_END, "L", {"L", "The operation succeeded and reached the end of the data.\n"}},
        ReportCase{"ComFailure", REGDB_E_CLASSNOTREG, "DMPlays::CreatePort",
                   {"DMPlays::CreatePort", "Object class is not registered.\n"}},
        ReportCase{"EngineFailure", DMUS_E_NO_MASTER_CLOCK, "DMPlays::AddPort",
                   {"DMPlays::AddPort",
                    "There is no master clock in the performance. Make sure to call the "
                    "IDirectMusicPerformance::Init method before calling this method.\n"}},
        ReportCase{"NoLineFeedAfterTheClassIdText", DMUS_E_LOADER_NOCLASSID, "DMPLAYER:\nGetObject",
                   {"DMPLAYER:\nGetObject", "No class ID was supplied (in DMUS_OBJECTDESC)\n"}},
        ReportCase{"LastEntryOfTheTable", DMUS_E_LOADER_FORMATNOTSUPPORTED, "L",
                   {"L", "The object cannot be loaded because the data format is not supported.\n"}},
        ReportCase{"UnknownFailure", E_ABORT, "DMPlayer::RemovePort",
                   {"DMPlayer::RemovePort", "Unknown Error on DMusic method"}},
        ReportCase{"UnknownSuccess", 2, "DMPlayer::RemovePort", {"DMPlayer::RemovePort", "Unknown Error on DMusic method"}},
        ReportCase{"EmptyLabelWritesOnlyTheText", E_OUTOFMEMORY, "", {"Insufficient memory to complete task.\n"}}),
    [](const auto& row) { return std::string{row.param.name}; });

TEST(ReportResult, EveryKnownCodeHasItsOwnText) {
    const HRESULT codes[] = {S_OK, S_FALSE, DMUS_S_REQUEUE, DMUS_S_FREE, DMUS_S_END, E_NOTIMPL, E_NOINTERFACE,
                             E_POINTER, E_FAIL, REGDB_E_CLASSNOTREG, E_OUTOFMEMORY, E_INVALIDARG,
                             DMUS_E_BUFFER_EMPTY, DMUS_E_BUFFERNOTAVAILABLE, DMUS_E_BADPATCH, DMUS_E_BADDOWNLOADID,
                             DMUS_E_ALREADY_DOWNLOADED, DMUS_E_UNKNOWN_PROPERTY, DMUS_E_NOTMONO,
                             DMUS_E_BADARTICULATION, DMUS_E_BADINSTRUMENT, DMUS_E_BADWAVELINK, DMUS_E_NOARTICULATION,
                             DMUS_E_NOTPCM, DMUS_E_BADWAVE, DMUS_E_BADOFFSETTABLE, DMUS_E_UNKNOWNDOWNLOAD,
                             DMUS_E_NOSYNTHSINK, DMUS_E_ALREADYOPEN, DMUS_E_ALREADYCLOSED, DMUS_E_SYNTHNOTCONFIGURED,
                             DMUS_E_NOT_FOUND, DMUS_E_NOT_INIT, DMUS_E_NO_MASTER_CLOCK, DMUS_E_LOADER_NOCLASSID,
                             DMUS_E_LOADER_BADPATH, DMUS_E_LOADER_FAILEDOPEN, DMUS_E_LOADER_FORMATNOTSUPPORTED};
    // The set drops duplicates: the 38 codes must leave 38 texts, and two codes sharing one text
    // would leave 37.
    std::set<std::string> texts;
    for (const HRESULT code : codes) {
        const std::string text = ResultText(code);
        // EXPECT lets the loop go on, so one run lists each code that lacks a text. The code is
        // printed in hex, the usual form for an HRESULT.
        EXPECT_NE(text, "Unknown Error on DMusic method") << std::hex << code;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(codes)) << "two codes share a text";
}

}  // namespace
