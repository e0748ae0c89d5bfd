/*
 * Translates a result code into a fixed English sentence and sends it to the Windows debug output.
 * The codes and sentences sit in one compile-time table, which ResultText searches from the top; a
 * code that is not in it gets a general fallback text. ReportResult does that lookup first and
 * then writes the caller's label and the sentence. Nothing here changes at run time, so the two
 * functions need no set-up and no order of calls.
 */
#include "engine/ReportResult.h"

#include <array>

#include "platform/win32/Win32.h"

namespace {

using dmusic::HRESULT;

// One row of the table. The text points at a string literal, which lives as long as the program,
// so ResultText can hand the pointer out and no caller has to free it.
struct ResultEntry {
    // Failure codes have the top bit set and exceed a signed 32-bit range, hence the unsigned
    // literals and casts in the table: 0x80004005u is stored as -2147467259.
    HRESULT code;
    const char* text;
};

// Success codes are listed too: callers that report unconditionally write the success text.
constexpr std::array kResultTexts{
    ResultEntry{static_cast<HRESULT>(0x00000000u), "The operation was completed successfully.\n"},
    ResultEntry{static_cast<HRESULT>(0x00000001u), "The method succeeded, but there was nothing to do.\n"},
    ResultEntry{static_cast<HRESULT>(0x08781200u), "The message should be placed back in the queue.\n"},
    ResultEntry{static_cast<HRESULT>(0x08781201u), "The allocated memory should be freed.\n"},
    ResultEntry{static_cast<HRESULT>(0x08781202u), "The operation succeeded and reached the end of the data.\n"},
    ResultEntry{static_cast<HRESULT>(0x80004001u), "The method is not implemented. This value may be returned if a driver does not support a feature necessary for the operation.\n"},
    ResultEntry{static_cast<HRESULT>(0x80004002u), "No object interface is available.\n"},
    ResultEntry{static_cast<HRESULT>(0x80004003u), "An invalid pointer (usually NULL) was passed as a parameter.\n"},
    ResultEntry{static_cast<HRESULT>(0x80004005u), "The method did not succeed.\n"},
    ResultEntry{static_cast<HRESULT>(0x80040154u), "Object class is not registered.\n"},
    ResultEntry{static_cast<HRESULT>(0x8007000Eu), "Insufficient memory to complete task.\n"},
    ResultEntry{static_cast<HRESULT>(0x80070057u), "Invalid argument. Often this error results from failing to initialize the dwSize member of a structure before passing it to the method.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781105u), "No buffer was prepared for the data.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781106u), "The buffer is not available for download.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781114u), "The MIDI patch number is not valid.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781119u), "Invalid download ID.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781121u), "Buffer has already been downloaded.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781122u), "The property set or item is not implemented by this port.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781125u), "Wave chunk has more than one interleaved channel.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781126u), "Bad articulation chunk or link.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781127u), "Bad instrument chunk or link.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781128u), "Bad link to wave download.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781129u), "Region in instrument has neither global nor local articulation.\n"},
    ResultEntry{static_cast<HRESULT>(0x8878112Au), "Wave data is not in PCM format.\n"},
    ResultEntry{static_cast<HRESULT>(0x8878112Bu), "Corrupt wave header.\n"},
    ResultEntry{static_cast<HRESULT>(0x8878112Cu), "Offset table has errors.\n"},
    ResultEntry{static_cast<HRESULT>(0x8878112Du), "Synthesizer does not support this type of download.\n"},
    ResultEntry{static_cast<HRESULT>(0x8878112Eu), "The synthesizer sink is not connected.\n"},
    ResultEntry{static_cast<HRESULT>(0x8878112Fu), "Port was already opened.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781130u), "The port is not open.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781131u), "The synthesizer is not properly configured or opened.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781161u), "A matching object was not found.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781162u), "The object has not been initialized; for example, IDirectMusicPerformance::Init has not been successfully called.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781170u), "There is no master clock in the performance. Make sure to call the IDirectMusicPerformance::Init method before calling this method.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781180u), "No class ID was supplied (in DMUS_OBJECTDESC)\n"},
    ResultEntry{static_cast<HRESULT>(0x88781181u), "The file path is invalid.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781182u), "File open failed because the file doesn't exist or is locked.\n"},
    ResultEntry{static_cast<HRESULT>(0x88781183u), "The object cannot be loaded because the data format is not supported.\n"},
};

// Stands in for a null pointer, so ReportResult can pass the text on unchecked.
constexpr const char* kUnknownResult = "Unknown Error on DMusic method";

}  // namespace

// The whole code must match; severity and facility are not looked at separately. So 0x00000001
// finds its own success text, while 0x80004004 has no row and ends at the fallback although its
// neighbours are listed. A new code needs only a new row; if a code were listed twice, the first
// row would win.
const char* ResultText(HRESULT result) {
    for (const auto& entry : kResultTexts) {
        if (entry.code == result) return entry.text;
    }
    return kUnknownResult;
}

// Nothing is added to the label, so any line end between it and the sentence must already be part
// of it.
void ReportResult(HRESULT result, const std::string& label) {
    const char* text = ResultText(result);
    // An empty label is skipped, so such a call makes a single write.
    if (!label.empty()) win32::OutputDebugStringA(label.c_str());
    win32::OutputDebugStringA(text);
}
