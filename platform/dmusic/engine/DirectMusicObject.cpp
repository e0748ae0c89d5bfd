#include "platform/dmusic/engine/DirectMusicObject.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#if defined(QUORVANE_HAVE_JACK)
#include "platform/dmusic/engine/JackMidiPort.h"
#endif
#include "platform/dmusic/engine/MidiPort.h"
#include "platform/dmusic/engine/SynthPortDriver.h"

namespace dmusic::engine {
namespace {

class DirectMusicObject final : public IDirectMusic, private RefCounted<DirectMusicObject> {
public:
    explicit DirectMusicObject(std::vector<std::unique_ptr<PortDriver>> rows) : rows_(std::move(rows)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceFor(this, iid, object, Answers<IDirectMusic>{IID_IDirectMusic});
    }
    ULONG AddRef() override { return addRefImpl(); }
    ULONG Release() override { return releaseImpl(); }

    HRESULT EnumPort(DWORD index, DMUS_PORTCAPS* caps) override {
        if (caps == nullptr) return E_POINTER;
        if (caps->dwSize < sizeof(DMUS_PORTCAPS)) return E_INVALIDARG;
        return Guarded([&] {
            // Each enumeration from the start lists the ports that exist now: devices come and go.
            const std::vector<Listed>& listed = ports(index == 0);
            if (index >= listed.size()) return S_FALSE;
            const DWORD size = caps->dwSize;
            *caps = listed[index].offer.caps;
            caps->dwSize = size;
            return S_OK;
        });
    }

    HRESULT CreatePort(REFCLSID guidPort, DMUS_PORTPARAMS* params, IDirectMusicPort** port, IUnknown* outer) override {
        if (port == nullptr) return E_POINTER;
        *port = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        if (params == nullptr) return E_POINTER;
        if (params->dwSize < sizeof(DMUS_PORTPARAMS)) return E_INVALIDARG;
        return Guarded([&] {
            (void)ports(false);
            // A null GUID asks for the default port: the last row's first offer (the synthesizer).
            const GUID wanted = guidPort == GUID_NULL ? lastRowFirst_.value_or(GUID_NULL) : guidPort;
            for (const Listed& known : known_) {
                if (known.offer.caps.guidPort == wanted) return known.row->create(known.offer, *params, port);
            }
            return DMUS_E_NOT_FOUND;
        });
    }

private:
    friend class RefCounted<DirectMusicObject>;
    // Private, with RefCounted as a friend, so that the object ends through its reference count
    // and not through a delete elsewhere.
    ~DirectMusicObject() = default;

    struct Listed {
        PortDriver* row;
        PortOffer offer;
    };

    // Listed when first asked and again at each enumeration from index 0; between those the indexes
    // stay. A port listed once can still be made later (it opens only if its device is there).
    const std::vector<Listed>& ports(bool fresh) {
        if (listed_ && !fresh) return now_;
        std::vector<Listed> now;
        for (const std::unique_ptr<PortDriver>& row : rows_) {
            for (PortOffer& offer : row->list()) now.push_back(Listed{row.get(), std::move(offer)});
        }
        lastRowFirst_.reset();
        if (!rows_.empty()) {
            const auto first = std::find_if(now.begin(), now.end(),
                                            [&](const Listed& l) { return l.row == rows_.back().get(); });
            if (first != now.end()) lastRowFirst_ = first->offer.caps.guidPort;
        }
        for (const Listed& l : now) {
            const auto same = [&](const Listed& k) { return k.offer.caps.guidPort == l.offer.caps.guidPort; };
            if (std::none_of(known_.begin(), known_.end(), same)) known_.push_back(l);
        }
        now_ = std::move(now);
        listed_ = true;
        return now_;
    }

    std::vector<std::unique_ptr<PortDriver>> rows_;
    // [main] Ports are listed and made on the program's thread.
    bool listed_ = false;
    std::vector<Listed> now_;
    std::vector<Listed> known_;
    std::optional<GUID> lastRowFirst_;
};

}  // namespace

std::vector<std::unique_ptr<PortDriver>> PortRows(const EngineConfig& config, std::shared_ptr<Clock> clock) {
    std::vector<std::unique_ptr<PortDriver>> rows;
    if (config.listMidiPorts) {
        // RtMidi lists its systems first and JACK last among them; the JACK row keeps that order.
        rows.push_back(MakeRtMidiPortDriver());
#if defined(QUORVANE_HAVE_JACK)
        rows.push_back(MakeJackMidiPortDriver(clock));
#endif
    }
    rows.push_back(MakeSynthPortDriver(config, std::move(clock)));  // last: the default port
    return rows;
}

HRESULT CreateDirectMusicObject(std::vector<std::unique_ptr<PortDriver>> rows, IDirectMusic** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    return Guarded([&] {
        *object = new DirectMusicObject(std::move(rows));
        return S_OK;
    });
}

HRESULT CreateDirectMusicObject(const EngineConfig& config, std::shared_ptr<Clock> clock, IDirectMusic** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    return Guarded([&] { return CreateDirectMusicObject(PortRows(config, std::move(clock)), object); });
}

}  // namespace dmusic::engine
