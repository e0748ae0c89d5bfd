#pragma once
// One kind of port, as a row of the port list: the ports it offers now, and how one of them is made.
// IDirectMusic lists the rows' offers one row after another and hands CreatePort to the row whose
// offer it was; a new backend is one new row.

#include <memory>
#include <vector>

#include "platform/dmusic/DMusic.h"

namespace dmusic::engine {

struct PortOffer {
    DMUS_PORTCAPS caps{};             // guidPort names the port; dwSize is set by the list
    std::shared_ptr<const void> key;  // what the row that made the offer needs to make the port
};

class PortDriver {
public:
    virtual ~PortDriver() = default;
    [[nodiscard]] virtual const char* name() const = 0;  // for diagnostics
    [[nodiscard]] virtual std::vector<PortOffer> list() = 0;  // [main]
    // Makes the offered port; params come in as asked and go back as the port was made (S_FALSE when
    // something asked was changed).
    virtual HRESULT create(const PortOffer& offer, DMUS_PORTPARAMS& params, IDirectMusicPort** port) = 0;
};

// The parameters every port understands.
inline constexpr DWORD kKnownPortParams = DMUS_PORTPARAMS_VOICES | DMUS_PORTPARAMS_CHANNELGROUPS |
                                          DMUS_PORTPARAMS_AUDIOCHANNELS | DMUS_PORTPARAMS_SAMPLERATE |
                                          DMUS_PORTPARAMS_EFFECTS | DMUS_PORTPARAMS_SHARE;

}  // namespace dmusic::engine
