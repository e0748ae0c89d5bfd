// What QueryInterface answers for the engine's objects: IUnknown and each of their interfaces, with a
// reference; nothing for an interface they do not have.

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "platform/dmusic/engine/DirectMusicObject.h"
#include "platform/dmusic/engine/PortDriver.h"
#include "platform/dmusic/engine/PortSink.h"
#include "platform/dmusic/engine/PortStatus.h"
#include "platform/dmusic/engine/SynthPort.h"
#include "tests/performance/EngineHarness.h"

namespace perftest {
namespace {

// Two interfaces, so that the answer must be the right base, not just `this`.
class ITwoA : public IUnknown {
public:
    virtual int a() = 0;
protected:
    // Protected and not virtual: an object cannot be deleted through the interface, only let go
    // with Release.
    ~ITwoA() = default;
};
class ITwoB : public IUnknown {
public:
    virtual int b() = 0;
protected:
    ~ITwoB() = default;
};
// The two IIDs differ in their last byte alone, so a comparison that stops short would mix them
// up.
constexpr IID IID_TwoA{0x1, 0x2, 0x3, {1, 0, 0, 0, 0, 0, 0, 0xA}};
constexpr IID IID_TwoB{0x1, 0x2, 0x3, {1, 0, 0, 0, 0, 0, 0, 0xB}};

class Two final : public ITwoA, public ITwoB {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        // The list pairs each interface with its IID. Its order matters, because the first entry
        // also answers for IUnknown.
        return QueryInterfaceFor(this, iid, object, Answers<ITwoA>{IID_TwoA}, Answers<ITwoB>{IID_TwoB});
    }
    ULONG AddRef() override { return ++refs; }
    // Only counts and never deletes, because the test keeps the object on the stack and reads the
    // count directly.
    ULONG Release() override { return --refs; }
    int a() override { return 1; }
    int b() override { return 2; }
    ULONG refs = 1;
};

TEST(Interfaces, EachIidGivesItsOwnBaseWithAReference) {
    Two two;
    void* object = nullptr;
    ASSERT_EQ(two.QueryInterface(IID_TwoB, &object), S_OK);
    EXPECT_EQ(static_cast<ITwoB*>(object)->b(), 2);
    // ITwoB is the second base, so its address differs from that of the object itself. Calling b()
    // alone could succeed by luck through a wrong pointer; comparing addresses cannot.
    EXPECT_EQ(object, static_cast<ITwoB*>(&two));
    EXPECT_EQ(two.refs, 2u);
    ASSERT_EQ(two.QueryInterface(IID_TwoA, &object), S_OK);
    EXPECT_EQ(static_cast<ITwoA*>(object)->a(), 1);
    void* unknown = nullptr;
    ASSERT_EQ(two.QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, object) << "IUnknown is the first interface";
    // One reference from the start and one for each of the three answers above, none of which has
    // been released.
    EXPECT_EQ(two.refs, 4u);

    // Starts out non-null, so that the null found after the refusal must have been written by the
    // call.
    object = &two;
    EXPECT_EQ(two.QueryInterface(IID_IDirectMusic, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(two.QueryInterface(IID_TwoA, nullptr), E_POINTER);
    EXPECT_EQ(two.refs, 4u) << "a refusal takes no reference";
}

struct Asked {
    // A label for the failure trace, which tells the rows of a table apart.
    const char* what;
    IID iid;
    HRESULT answer;
};

// Asks obj for each IID and checks the answer, the reference it carries and that it releases.
void ExpectAnswers(IUnknown* obj, const std::vector<Asked>& cases) {
    for (const Asked& c : cases) {
        SCOPED_TRACE(c.what);
        // A non-null filler that is never followed: if a refusal leaves it in place, the null
        // check below fails.
        void* object = reinterpret_cast<void*>(1);
        ASSERT_EQ(obj->QueryInterface(c.iid, &object), c.answer);
        if (c.answer == S_OK) {
            ASSERT_NE(object, nullptr);
            // AddRef returns the new count, which is the way to read it from outside. From a count
            // of 1 the answer makes 2 and this call returns 3. Once both are released, the next
            // AddRef returns 2, which is one less. Nothing else may take or drop a reference in
            // between.
            const ULONG before = obj->AddRef();
            obj->Release();
            // Each COM interface begins with IUnknown's methods, so the answer can be released
            // without knowing which interface it is.
            static_cast<IUnknown*>(object)->Release();
            EXPECT_EQ(obj->AddRef(), before - 1) << "the answer carried one reference";
            obj->Release();
        } else {
            EXPECT_EQ(object, nullptr);
        }
    }
    // A null place for the answer is refused even for IUnknown, the one interface each object has.
    EXPECT_EQ(obj->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(Interfaces, TheEngineObjectsAnswerForTheirInterfacesOnly) {
    auto clock = std::make_shared<VirtualClock>();
    EngineConfig config;
    config.clock = clock;
    config.audio = AudioOutput::None;
    config.listMidiPorts = false;
    Ref<IDirectMusicPerformance> performance;
    ASSERT_EQ(Performance::Create(config, IID_IDirectMusicPerformance, performance.putVoid()), S_OK);
    IDirectMusic* dmRaw = nullptr;
    ASSERT_EQ(performance->Init(&dmRaw, nullptr, nullptr), S_OK);
    // Init hands over a reference with the raw pointer, and adopt takes it without adding another.
    auto dm = Ref<IDirectMusic>::adopt(dmRaw);

    ExpectAnswers(performance.get(), {{"performance", IID_IDirectMusicPerformance, S_OK},
                                      {"instrument host", IID_InstrumentHost, S_OK},
                                      {"unknown", IID_IUnknown, S_OK},
                                      {"not a port", IID_IDirectMusicPort, E_NOINTERFACE}});
    ExpectAnswers(dm.get(), {{"direct music", IID_IDirectMusic, S_OK},
                             {"not a performance", IID_IDirectMusicPerformance, E_NOINTERFACE}});

    DMUS_PORTPARAMS params{};
    params.dwSize = sizeof params;
    Ref<IDirectMusicPort> synth;
    // Any success code will do here, since S_FALSE also means that a port was made.
    ASSERT_TRUE(succeeded(dm->CreatePort(kSynthPortGuid, &params, synth.put(), nullptr)));
    // The performance was configured without audio output, and in that state the port must also
    // answer for the render interface.
    ExpectAnswers(synth.get(), {{"port", IID_IDirectMusicPort, S_OK},
                                {"sink", IID_PortSink, S_OK},
                                {"status", IID_PortStatus, S_OK},
                                {"render, offline", IID_SynthesizerRender, S_OK},
                                {"not a graph", IID_IDirectMusicGraph, E_NOINTERFACE}});

    // A song with no events is enough, as only the segment's interfaces are asked for.
    Ref<IDirectMusicSegment> segment = SongBuilder{}.segment();
    ExpectAnswers(segment.get(), {{"segment", IID_IDirectMusicSegment, S_OK},
                                  {"object", IID_IDirectMusicObject, S_OK},
                                  {"ours", IID_Segment, S_OK},
                                  {"not a tool", IID_IDirectMusicTool, E_NOINTERFACE}});
    performance->CloseDown();
}

// A row whose ports are named by the last byte of their GUID; it can be told to fail its allocations.
class TestRow final : public PortDriver {
public:
    // The flag belongs to the test, which can switch failure on and off after the row has been
    // given away. Null means the row never fails.
    explicit TestRow(std::vector<std::uint8_t> ids, bool* failing = nullptr) : ids_(std::move(ids)), failing_(failing) {}
    [[nodiscard]] const char* name() const override { return "test"; }
    std::vector<PortOffer> list() override {
        // Thrown before anything is built or recorded, so a failed call leaves the row as it was.
        if (failing_ != nullptr && *failing_) throw std::bad_alloc();
        std::vector<PortOffer> offers;
        for (const std::uint8_t id : ids_) {
            PortOffer offer;
            offer.caps.guidPort = GUID{0x7e57, 0, 0, {0, 0, 0, 0, 0, 0, 0, id}};
            // Carries the id a second time, so that Listed can read it back as a plain number.
            offer.caps.dwMaxChannelGroups = id;
            // The key goes back to create with the offer, and only this row knows that it points
            // to an id. Being shared, it outlives the list it came in.
            offer.key = std::make_shared<const std::uint8_t>(id);
            offers.push_back(offer);
        }
        return offers;
    }
    HRESULT create(const PortOffer& offer, DMUS_PORTPARAMS&, IDirectMusicPort** port) override {
        if (failing_ != nullptr && *failing_) throw std::bad_alloc();
        // Records which port was asked for, so a test can see both the row that was chosen and the
        // port within it.
        made.push_back(*static_cast<const std::uint8_t*>(offer.key.get()));
        *port = nullptr;
        return S_FALSE;  // tells the test this row made it
    }
    std::vector<std::uint8_t> ids_;
    std::vector<std::uint8_t> made;
    bool* failing_;
};

// Must build the same GUID as TestRow::list, or CreatePort would not find the port.
GUID TestGuid(std::uint8_t id) { return GUID{0x7e57, 0, 0, {0, 0, 0, 0, 0, 0, 0, id}}; }

std::vector<DWORD> Listed(IDirectMusic& dm) {
    std::vector<DWORD> ids;
    DMUS_PORTCAPS caps{};
    caps.dwSize = sizeof caps;
    // Walks the indices from 0 until an answer other than S_OK, so an error ends the list just as
    // its normal end does.
    for (DWORD i = 0; dm.EnumPort(i, &caps) == S_OK; ++i) ids.push_back(caps.dwMaxChannelGroups);
    return ids;
}

TEST(PortRows, TheListIsEachRowInTurnAndANullGuidIsTheLastRowsFirstPort) {
    auto first = std::make_unique<TestRow>(std::vector<std::uint8_t>{1, 2});
    auto last = std::make_unique<TestRow>(std::vector<std::uint8_t>{9, 8});
    // Plain pointers kept because the rows are moved into the DirectMusic object, which owns them
    // from then on. They are good only as long as dm lives.
    TestRow* firstRow = first.get();
    TestRow* lastRow = last.get();
    std::vector<std::unique_ptr<PortDriver>> rows;
    rows.push_back(std::move(first));
    rows.push_back(std::move(last));
    Ref<IDirectMusic> dm;
    ASSERT_EQ(CreateDirectMusicObject(std::move(rows), dm.put()), S_OK);

    EXPECT_EQ(Listed(*dm.get()), (std::vector<DWORD>{1, 2, 9, 8}));
    DMUS_PORTPARAMS params{};
    params.dwSize = sizeof params;
    Ref<IDirectMusicPort> port;
    // The null GUID must reach the last row and take 9, the first it offers, although 8 is the
    // smaller id. S_FALSE comes from TestRow::create and shows that its answer is passed on
    // unchanged.
    EXPECT_EQ(dm->CreatePort(GUID_NULL, &params, port.put(), nullptr), S_FALSE);
    EXPECT_EQ(dm->CreatePort(TestGuid(2), &params, port.put(), nullptr), S_FALSE);
    EXPECT_EQ(firstRow->made, (std::vector<std::uint8_t>{2}));
    EXPECT_EQ(lastRow->made, (std::vector<std::uint8_t>{9}));

    // A port that is no longer offered keeps its key: it can still be asked for.
    firstRow->ids_ = {3};
    // The list follows what the row offers now: 3 has taken the place of 1 and 2.
    EXPECT_EQ(Listed(*dm.get()), (std::vector<DWORD>{3, 9, 8}));
    // Port 1 was listed earlier and is still found by its GUID, whereas 7 below was never offered
    // by any row and is not.
    EXPECT_EQ(dm->CreatePort(TestGuid(1), &params, port.put(), nullptr), S_FALSE);
    EXPECT_EQ(firstRow->made, (std::vector<std::uint8_t>{2, 1}));
    EXPECT_EQ(dm->CreatePort(TestGuid(7), &params, port.put(), nullptr), DMUS_E_NOT_FOUND);
}

TEST(PortRows, TheEngineListsTheSynthesizerLast) {
    EngineConfig config;
    config.audio = AudioOutput::None;
    config.listMidiPorts = true;
    // The rows are only built and named here. No port is opened, so the test does not depend on
    // which devices are present.
    const auto rows = PortRows(config, std::make_shared<VirtualClock>());
    // RtMidi listed JACK after ALSA; JACK's ports now come from the engine's own client, in that place.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(std::string(rows[0]->name()), "RtMidi");
    EXPECT_EQ(std::string(rows[1]->name()), "JACK MIDI");
    // The place matters because a null GUID takes the first port of the last row, which makes the
    // synthesizer the default.
    EXPECT_EQ(std::string(rows.back()->name()), "synthesizer");
    config.listMidiPorts = false;
    EXPECT_EQ(PortRows(config, std::make_shared<VirtualClock>()).size(), 1u);
}

TEST(PortRows, AnAllocationThatFailsIsOutOfMemoryNotAnException) {
    bool failing = false;
    std::vector<std::unique_ptr<PortDriver>> rows;
    rows.push_back(std::make_unique<TestRow>(std::vector<std::uint8_t>{1}, &failing));
    Ref<IDirectMusic> dm;
    ASSERT_EQ(CreateDirectMusicObject(std::move(rows), dm.put()), S_OK);
    DMUS_PORTCAPS caps{};
    caps.dwSize = sizeof caps;
    // A first good call lets the object learn of the port before allocations begin to fail.
    ASSERT_EQ(dm->EnumPort(0, &caps), S_OK);

    failing = true;
    // The exception thrown in the row must be caught inside the object, as callers of a COM method
    // expect an HRESULT.
    EXPECT_EQ(dm->EnumPort(0, &caps), E_OUTOFMEMORY);
    DMUS_PORTPARAMS params{};
    params.dwSize = sizeof params;
    // A non-null filler again, to prove that the failed call clears the caller's pointer.
    IDirectMusicPort* port = reinterpret_cast<IDirectMusicPort*>(1);
    EXPECT_EQ(dm->CreatePort(TestGuid(1), &params, &port, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(port, nullptr);

    failing = false;  // nothing was lost: the port is still there
    EXPECT_EQ(dm->EnumPort(0, &caps), S_OK);
    // S_FALSE is the row's own answer, so the call got through to it again after the failure.
    EXPECT_EQ(dm->CreatePort(TestGuid(1), &params, &port, nullptr), S_FALSE);
}

}  // namespace
}  // namespace perftest
