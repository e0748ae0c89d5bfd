// Any bytes given to the converter: no crash, no read outside them, and whenever a handle comes back its
// image is a well-formed Standard MIDI File that lives until the handle is deleted.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "rcpcv/rcpcv.h"
#include "tests/rcpcv/SmfRead.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const rcpcv_handle h = rcpcvConvertFileFromBuffer(reinterpret_cast<intptr_t>(data), static_cast<intptr_t>(size),
                                                      reinterpret_cast<intptr_t>("fuzz.rcp"), 0, 0, 0, 0);
    if (h == 0) return 0;
    const auto* image = reinterpret_cast<const std::uint8_t*>(rcpcvGetSMF(h));
    const int32_t length = rcpcvGetSMFLength(h);
    if (image == nullptr || length <= 0) std::abort();
    const auto smf = rcptest::ReadSmfImage({image, static_cast<std::size_t>(length)});
    if (!smf || smf->format != 1 || smf->tracks.empty() || smf->tracks[0].empty() || smf->tracks[0][0].metaType != 0x03 ||
        smf->tracks[0][0].data.size() > 127) {
        std::abort();
    }
    const int32_t type = rcpcvGetOriginalFileType(h);
    if (type < RCPCV_TYPE_RCP || type > RCPCV_TYPE_G18) std::abort();
    if (rcpcvDeleteObject(h) != 1) std::abort();
    return 0;
}
