// The loader and segment objects as the player uses them: the descriptor forms, the segment's
// parameters and interfaces, reference counts, and every refusal with its code.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/dmusic/InstrumentHost.h"
#include "platform/dmusic/loader/Loader.h"
#include "platform/dmusic/loader/Segment.h"
#include "platform/dmusic/loader/SmfReader.h"
#include "tests/support/SmfBuilder.h"

namespace dmusic::engine {
namespace {

using testsupport::Bytes;
using testsupport::SmfBuilder;
using testsupport::TrackBuilder;

// Drives the loader, and the segments it builds, through their COM interfaces. The helpers make a
// one-note song in memory, wrap it in a descriptor and create a loader. The loader tests hand that
// descriptor to GetObject, unchanged or with one thing spoiled, and look at the result code and
// the pointer written back. The segment tests skip the loader: they wrap a bare song of a chosen
// length and check identity, reference counts, start point and parameters. A small performance on
// the stack stands at the other end of SetParam and records which instrument calls reach it.
Bytes OneNoteSong() {
    return SmfBuilder{}.format(0).division(96).track([](TrackBuilder& t) {
        t.noteOn(0, 0, 60, 100).noteOff(192, 0, 60).endOfTrack(96);
    }).bytes();
}

// The load form: all zero but for the size, the valid bits, the class and the image.
DMUS_OBJECTDESC LoadForm(const Bytes& image) {
    DMUS_OBJECTDESC desc{};
    desc.dwSize = sizeof(DMUS_OBJECTDESC);
    desc.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY;
    desc.guidClass = CLSID_DirectMusicSegment;
    // The descriptor only borrows the bytes, so the image has to stay alive until GetObject has
    // returned.
    desc.pbMemData = image.data();
    desc.llMemLength = static_cast<std::int64_t>(image.size());
    return desc;
}

// Uses EXPECT because a fatal ASSERT returns without a value, which a helper that returns a Ref
// cannot do.
Ref<IDirectMusicLoader> MakeLoader() {
    Ref<IDirectMusicLoader> loader;
    EXPECT_EQ(CreateLoaderObject(IID_IDirectMusicLoader, loader.putVoid()), S_OK);
    return loader;
}

// Reaches the concrete Segment by asking for its private interface id instead of casting. The Ref
// returned holds a reference of its own beside the caller's.
Ref<Segment> SegmentOf(IDirectMusicSegment* segment) {
    Ref<Segment> ours;
    EXPECT_EQ(segment->QueryInterface(IID_Segment, ours.putVoid()), S_OK);
    return ours;
}

// ---- Loader.

TEST(LoaderObject, BuildsASegmentFromAnImageThatIsFreedAfterTheCall) {
    auto loader = MakeLoader();
    // Held by pointer so that the test can end the image's life while the segment lives on.
    auto image = std::make_unique<Bytes>(OneNoteSong());
    DMUS_OBJECTDESC desc = LoadForm(*image);
    Ref<IDirectMusicSegment> segment;
    ASSERT_EQ(loader->GetObject(&desc, IID_IDirectMusicSegment, segment.putVoid()), S_OK);
    // Overwriting before freeing catches a segment that still reads the image even when the freed
    // memory has not been reused yet.
    std::fill(image->begin(), image->end(), 0xEE);
    image.reset();

    MUSIC_TIME length = 0;
    EXPECT_EQ(segment->GetLength(&length), S_OK);
    // The note-off comes 192 ticks after the note-on and the end of track 96 later, 288 ticks in
    // all. At 96 ticks to the quarter note and 768 music time units to the same quarter, each tick
    // is 8 units, so the length is 2304.
    EXPECT_EQ(length, 288 * 8);
    const auto song = SegmentOf(segment.get())->song();
    // Note-on and note-off are joined into a single event that carries its duration, here 192 * 8
    // = 1536; the silence before the end of track counts only towards the song's length.
    ASSERT_EQ(song->events.size(), 1u);
    EXPECT_EQ(song->events[0].duration, 192 * 8);
}

TEST(LoaderObject, GivesWhicheverInterfaceOfTheSegmentIsAsked) {
    auto loader = MakeLoader();
    const Bytes image = OneNoteSong();
    DMUS_OBJECTDESC desc = LoadForm(image);
    Ref<IDirectMusicObject> object;
    ASSERT_EQ(loader->GetObject(&desc, IID_IDirectMusicObject, object.putVoid()), S_OK);
    DMUS_OBJECTDESC described{};
    EXPECT_EQ(object->GetDescriptor(&described), S_OK);
    EXPECT_EQ(described.guidClass, CLSID_DirectMusicSegment);

    // Starts out non-null so that the check below proves the refused call wrote null, rather than
    // leaving the variable alone.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(loader->GetObject(&desc, IID_IDirectMusicTool, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

// One way to spoil a good descriptor: change edits the load form in place, and want is the code
// GetObject must then answer.
struct RefusalCase {
    const char* name;
    std::function<void(DMUS_OBJECTDESC&)> change;
    HRESULT want;
};

class LoaderRefuses : public ::testing::TestWithParam<RefusalCase> {};

// Each case starts from a descriptor that would load, so the refusal can come only from what the
// case changed. The out pointer must be nulled on every one of these paths.
TEST_P(LoaderRefuses, WithItsCodeAndNoObject) {
    auto loader = MakeLoader();
    const Bytes image = OneNoteSong();
    DMUS_OBJECTDESC desc = LoadForm(image);
    GetParam().change(desc);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(loader->GetObject(&desc, IID_IDirectMusicSegment, &object), GetParam().want);
    EXPECT_EQ(object, nullptr);
}

// At namespace scope because the lambda that uses it captures nothing, and because the descriptor
// points at these bytes during the call.
const Bytes kNotMidi{'n', 'o', 't', ' ', 'M', 'I', 'D', 'I'};

// The valid bits decide, not the fields: NoClass leaves guidClass filled in and NotFromMemory
// leaves the image pointer set, yet both are refused. HeaderOnlyPartly keeps the real song but
// declares 10 bytes of it, less than the 14 that a MIDI header chunk takes.
INSTANTIATE_TEST_SUITE_P(Loader, LoaderRefuses, ::testing::Values(
    RefusalCase{"NoClass", [](DMUS_OBJECTDESC& d) { d.dwValidData = DMUS_OBJ_MEMORY; }, DMUS_E_LOADER_NOCLASSID},
    RefusalCase{"AnotherClass", [](DMUS_OBJECTDESC& d) { d.guidClass = CLSID_DirectMusicPerformance; }, REGDB_E_CLASSNOTREG},
    RefusalCase{"NotFromMemory", [](DMUS_OBJECTDESC& d) { d.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_FILENAME; }, E_INVALIDARG},
    RefusalCase{"NoData", [](DMUS_OBJECTDESC& d) { d.pbMemData = nullptr; }, E_POINTER},
    RefusalCase{"LengthZero", [](DMUS_OBJECTDESC& d) { d.llMemLength = 0; }, E_INVALIDARG},
    RefusalCase{"LengthNegative", [](DMUS_OBJECTDESC& d) { d.llMemLength = -14; }, E_INVALIDARG},
    RefusalCase{"NotMidi",
                [](DMUS_OBJECTDESC& d) {
                    d.pbMemData = kNotMidi.data();
                    // The length has to change along with the pointer; the song's length would
                    // describe bytes beyond this short array.
                    d.llMemLength = static_cast<std::int64_t>(kNotMidi.size());
                },
                DMUS_E_LOADER_FORMATNOTSUPPORTED},
    RefusalCase{"HeaderOnlyPartly", [](DMUS_OBJECTDESC& d) { d.llMemLength = 10; }, DMUS_E_LOADER_FORMATNOTSUPPORTED}),
    [](const auto& param) { return std::string{param.param.name}; });

TEST(LoaderObject, RefusesNullPointers) {
    auto loader = MakeLoader();
    const Bytes image = OneNoteSong();
    DMUS_OBJECTDESC desc = LoadForm(image);
    EXPECT_EQ(loader->GetObject(&desc, IID_IDirectMusicSegment, nullptr), E_POINTER);
    void* object = reinterpret_cast<void*>(1);
    // Even without a descriptor to read, the loader has to null the out pointer before it refuses.
    EXPECT_EQ(loader->GetObject(nullptr, IID_IDirectMusicSegment, &object), E_POINTER);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(loader->SetObject(nullptr), E_POINTER);
    EXPECT_EQ(loader->ReleaseObject(nullptr), E_POINTER);
}

TEST(LoaderObject, ForgetReleaseAndClearAsThePlayerCallsThem) {
    auto loader = MakeLoader();
    const Bytes image = OneNoteSong();
    // This form gives the class and the length but no image: pbMemData stays null although
    // DMUS_OBJ_MEMORY is set. SetObject must accept it, and a load of an image of the same length
    // must still work afterwards.
    DMUS_OBJECTDESC forget{};
    forget.dwSize = sizeof(DMUS_OBJECTDESC);
    forget.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_LOADED | DMUS_OBJ_MEMORY;
    forget.guidClass = CLSID_DirectMusicSegment;
    forget.llMemLength = static_cast<std::int64_t>(image.size());
    EXPECT_EQ(loader->SetObject(&forget), S_OK);

    DMUS_OBJECTDESC load = LoadForm(image);
    Ref<IDirectMusicSegment> segment;
    ASSERT_EQ(loader->GetObject(&load, IID_IDirectMusicSegment, segment.putVoid()), S_OK);
    Ref<IDirectMusicObject> object;
    ASSERT_EQ(segment->QueryInterface(IID_IDirectMusicObject, object.putVoid()), S_OK);
    EXPECT_EQ(loader->ReleaseObject(object.get()), S_OK);
    // The loader holds no reference of its own: ours are the only two.
    EXPECT_EQ(segment->AddRef(), 3u);
    // Gives back the reference that was taken only to read the count, leaving one each for the two
    // Refs to release.
    EXPECT_EQ(segment->Release(), 2u);
    EXPECT_EQ(loader->ClearCache(GUID_DirectMusicAllTypes), S_OK);
}

TEST(LoaderObject, ReleaseObjectOfAForeignObjectChangesNothing) {
    // Refuses every interface, so the loader cannot find a segment of its own behind it. The
    // counts are constant because the object lives on the stack and must not be deleted through
    // Release.
    struct Foreign final : IDirectMusicObject {
        HRESULT QueryInterface(REFIID, void** object) override {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT GetDescriptor(DMUS_OBJECTDESC*) override { return E_NOTIMPL; }
    } foreign;
    // S_FALSE is still a success code: an unknown object is not an error, unlike a null one, which
    // gets E_POINTER.
    EXPECT_EQ(MakeLoader()->ReleaseObject(&foreign), S_FALSE);
}

TEST(LoaderObject, AnswersItsInterfacesOnly) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateLoaderObject(IID_IDirectMusicSegment, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CreateLoaderObject(IID_IDirectMusicLoader, nullptr), E_POINTER);
    Ref<IUnknown> unknown;
    ASSERT_EQ(CreateLoaderObject(IID_IUnknown, unknown.putVoid()), S_OK);
    Ref<IDirectMusicLoader> loader;
    EXPECT_EQ(unknown->QueryInterface(IID_IDirectMusicLoader, loader.putVoid()), S_OK);
    // Compared as plain addresses: the loader must answer with the same pointer for both
    // interfaces.
    EXPECT_EQ(static_cast<void*>(loader.get()), static_cast<void*>(unknown.get()));
}

TEST(LoaderObject, IsCreatedThroughTheClassRegistry) {
    // Has to come before CoCreateInstance, which finds the class through this registration. Being
    // declared first, it is also destroyed last, after the loader and the segment are released.
    const ScopedComClass registered(CLSID_DirectMusicLoader, &CreateLoaderObject);
    Ref<IDirectMusicLoader> loader;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                               IID_IDirectMusicLoader, loader.putVoid()),
              S_OK);
    const Bytes image = OneNoteSong();
    DMUS_OBJECTDESC desc = LoadForm(image);
    Ref<IDirectMusicSegment> segment;
    EXPECT_EQ(loader->GetObject(&desc, IID_IDirectMusicSegment, segment.putVoid()), S_OK);
}

// ---- Segment.

Ref<Segment> MakeSegment(MUSIC_TIME length) {
    // A song with nothing but a length is enough for these tests, and it lets them choose lengths,
    // such as 0, without building a MIDI image.
    auto song = std::make_shared<SongData>();
    song->length = length;
    return Segment::create(song);
}

TEST(SegmentObject, AnswersItsInterfacesWithOneIdentity) {
    auto segment = MakeSegment(100);
    Ref<IUnknown> fromSegment;
    ASSERT_EQ(segment->QueryInterface(IID_IUnknown, fromSegment.putVoid()), S_OK);
    Ref<IDirectMusicObject> object;
    ASSERT_EQ(segment->QueryInterface(IID_IDirectMusicObject, object.putVoid()), S_OK);
    Ref<IUnknown> fromObject;
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, fromObject.putVoid()), S_OK);
    // COM identifies an object by its IUnknown pointer, so asking through either interface must
    // give the same one.
    EXPECT_EQ(fromSegment.get(), fromObject.get());
    Ref<IDirectMusicSegment> again;
    ASSERT_EQ(object->QueryInterface(IID_IDirectMusicSegment, again.putVoid()), S_OK);
    // The cast moves the pointer to the interface's place within the object, which need not be the
    // object's own address.
    EXPECT_EQ(again.get(), static_cast<IDirectMusicSegment*>(segment.get()));
    Ref<Segment> itself;
    ASSERT_EQ(object->QueryInterface(IID_Segment, itself.putVoid()), S_OK);
    EXPECT_EQ(itself.get(), segment.get());

    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(segment->QueryInterface(IID_IDirectMusicLoader, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(segment->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(SegmentObject, CountsReferences) {
    // The count starts at 1 for this Ref. AddRef makes 2, the query 3 and AddRef through the other
    // interface 4, which shows that both interfaces share one counter. The two Release calls undo
    // the two explicit AddRefs, and the Refs give back the rest.
    auto segment = MakeSegment(100);
    EXPECT_EQ(segment->AddRef(), 2u);
    Ref<IDirectMusicObject> object;
    ASSERT_EQ(segment->QueryInterface(IID_IDirectMusicObject, object.putVoid()), S_OK);
    EXPECT_EQ(object->AddRef(), 4u);
    EXPECT_EQ(object->Release(), 3u);
    EXPECT_EQ(segment->Release(), 2u);
}

TEST(SegmentObject, GivesLengthAndDescriptor) {
    auto segment = MakeSegment(12345);
    MUSIC_TIME length = 0;
    EXPECT_EQ(segment->GetLength(&length), S_OK);
    EXPECT_EQ(length, 12345);
    EXPECT_EQ(segment->GetLength(nullptr), E_POINTER);
    DMUS_OBJECTDESC desc{};
    // A wrong size and a leftover name go in so that the checks below show GetDescriptor
    // overwriting both, not relying on what the caller had there.
    desc.dwSize = 1;
    desc.wszName[0] = u'x';
    EXPECT_EQ(segment->GetDescriptor(&desc), S_OK);
    EXPECT_EQ(desc.dwSize, sizeof(DMUS_OBJECTDESC));
    EXPECT_TRUE(desc.dwValidData & DMUS_OBJ_CLASS);
    EXPECT_EQ(desc.guidClass, CLSID_DirectMusicSegment);
    EXPECT_EQ(desc.wszName[0], u'\0');
    EXPECT_EQ(segment->GetDescriptor(nullptr), E_POINTER);
}

struct StartCase {
    const char* name;
    MUSIC_TIME length;
    MUSIC_TIME start;
    HRESULT want;
};

class SegmentStartPoint : public ::testing::TestWithParam<StartCase> {};

TEST_P(SegmentStartPoint, IsKeptOnlyInsideTheSong) {
    const auto& c = GetParam();
    auto segment = MakeSegment(c.length);
    // Sets a known position first, so that a refused start can be seen to leave it in place. This
    // must succeed for the empty song too.
    ASSERT_EQ(segment->SetStartPoint(0), S_OK);
    EXPECT_EQ(segment->SetStartPoint(c.start), c.want);
    // No accepted start is negative, so -1 would reveal a GetStartPoint that reports success
    // without writing.
    MUSIC_TIME start = -1;
    EXPECT_EQ(segment->GetStartPoint(&start), S_OK);
    EXPECT_EQ(start, c.want == S_OK ? c.start : 0);
    EXPECT_EQ(segment->startPoint(), start);
}

// The accepted range is 0 up to but not including the length: for 1000, 999 is kept and 1000 is
// refused. Zero is the exception, accepted even when the length is 0.
INSTANTIATE_TEST_SUITE_P(Segment, SegmentStartPoint, ::testing::Values(
    StartCase{"Start", 1000, 0, S_OK},
    StartCase{"Middle", 1000, 500, S_OK},
    StartCase{"LastTick", 1000, 999, S_OK},
    StartCase{"End", 1000, 1000, E_INVALIDARG},
    StartCase{"Past", 1000, 5000, E_INVALIDARG},
    StartCase{"Negative", 1000, -1, E_INVALIDARG},
    StartCase{"ZeroOfAnEmptySong", 0, 0, S_OK}),
    [](const auto& param) { return std::string{param.param.name}; });

// A performance as the segment sees it: maybe with an instrument host.
class FakePerformance final : public InstrumentHost {
public:
    // host decides whether the object admits to being an InstrumentHost, and answer is what both
    // instrument calls return.
    explicit FakePerformance(bool host, HRESULT answer = S_OK) : host_(host), answer_(answer) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        // Without a host the class still implements the methods, but the query hides them, so a
        // caller that goes by QueryInterface cannot reach them.
        if (iid == IID_IUnknown || (host_ && iid == IID_InstrumentHost)) {
            *object = static_cast<InstrumentHost*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Only counts and never deletes, because the tests keep this object on the stack.
    ULONG Release() override { return --refs; }
    HRESULT DownloadInstruments(const SongData& song) override {
        calls.push_back({"download", &song});
        return answer_;
    }
    HRESULT UnloadInstruments(const SongData& song) override {
        calls.push_back({"unload", &song});
        return answer_;
    }
    struct Call {
        std::string what;
        // Kept as an address, so comparing two calls checks that they were given the very same
        // song object, not an equal copy.
        const SongData* song;
        friend bool operator==(const Call&, const Call&) = default;
    };
    std::vector<Call> calls;
    // Starts at 1 for the test's own hold; any other value at the end means the segment's
    // references are out of balance.
    ULONG refs = 1;

private:
    bool host_;
    HRESULT answer_;
};

TEST(SegmentParam, DownloadAndUnloadGoToThePerformancesInstrumentHost) {
    auto segment = MakeSegment(10);
    FakePerformance performance(true);
    // SetParam takes a void pointer, which loses the type. Converting to IUnknown first makes sure
    // the address is that of the interface, whatever the layout of the class.
    void* param = static_cast<IUnknown*>(&performance);
    EXPECT_EQ(segment->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, param), S_OK);
    EXPECT_EQ(segment->SetParam(GUID_Unload, 0xFFFFFFFF, 0, 0, param), S_OK);
    // The raw pointer stays valid because the segment goes on holding the song.
    const SongData* song = segment->song().get();
    EXPECT_EQ(performance.calls, (std::vector<FakePerformance::Call>{{"download", song}, {"unload", song}}));
    EXPECT_EQ(performance.refs, 1u);  // the reference the segment took is given back
}

// The segment must hand the host's code back unchanged, so that the player learns why a download
// failed.
TEST(SegmentParam, HostsFailureIsTheAnswer) {
    auto segment = MakeSegment(10);
    FakePerformance performance(true, DMUS_E_NOT_INIT);
    EXPECT_EQ(segment->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, static_cast<IUnknown*>(&performance)), DMUS_E_NOT_INIT);
}

// A missing host counts as success, not as E_NOINTERFACE: the failed query must not reach the
// caller.
TEST(SegmentParam, PerformanceWithoutHostHasNothingToLoad) {
    auto segment = MakeSegment(10);
    FakePerformance performance(false);
    EXPECT_EQ(segment->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, static_cast<IUnknown*>(&performance)), S_OK);
    EXPECT_TRUE(performance.calls.empty());
}

TEST(SegmentParam, DownloadWithoutPerformanceIsRefused) {
    auto segment = MakeSegment(10);
    EXPECT_EQ(segment->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, nullptr), E_POINTER);
    EXPECT_EQ(segment->SetParam(GUID_Unload, 0xFFFFFFFF, 0, 0, nullptr), E_POINTER);
}

// This parameter only sets a flag on the segment. It succeeds without any call to the host, even
// though a performance with one is passed.
TEST(SegmentParam, StandardMidiFileCutsTheBankSelectsFromThenOn) {
    auto segment = MakeSegment(10);
    EXPECT_FALSE(segment->bankSelectsCut());
    FakePerformance performance(true);
    EXPECT_EQ(segment->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, static_cast<IUnknown*>(&performance)), S_OK);
    EXPECT_TRUE(segment->bankSelectsCut());
    EXPECT_TRUE(performance.calls.empty());
}

TEST(SegmentParam, OtherParametersAreNotImplemented) {
    auto segment = MakeSegment(10);
    EXPECT_EQ(segment->SetParam(GUID_NOTIFICATION_SEGMENT, 0xFFFFFFFF, 0, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(segment->SetParam(GUID_DirectMusicAllTypes, 0xFFFFFFFF, 0, 0, nullptr), E_NOTIMPL);
    // A refused parameter must not switch the flag on as a side effect.
    EXPECT_FALSE(segment->bankSelectsCut());
}

}  // namespace
}  // namespace dmusic::engine
