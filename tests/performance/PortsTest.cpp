// The class registration, Init, the port list, port creation and activation, PChannel blocks and
// instrument downloads.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/dmusic/EngineOptions.h"

#include "platform/dmusic/engine/SynthPort.h"
#include "platform/dmusic/loader/SmfReader.h"
#include "tests/performance/EngineHarness.h"

namespace perftest {
namespace {

// Checks the engine's port handling through its COM-style interfaces, with a virtual clock and no
// audio output. Most tests build a Registered, which installs the engine's classes, and take from
// it an initialised performance and the IDirectMusic that lists and creates ports. Where the
// outcome is what a port receives, a RecordingPort is added to the performance and its recorded
// messages are compared. Such a port must be added before PChannel blocks are assigned to it.
// Class registration, engine options and environment variables outlive a single test, so whatever
// changes them puts something back at the end.
std::u16string Description(const DMUS_PORTCAPS& caps) { return std::u16string(caps.wszDescription); }

// Registration is keyed by class ID and not by object, so two of these alive at once would
// overwrite each other's entries, and the first one destroyed would clear them for both. Keep one
// per scope, as the tests do.
struct Registered {
    explicit Registered(bool midiPorts = false) {
        config.clock = clock;
        config.audio = AudioOutput::None;
        config.listMidiPorts = midiPorts;
        RegisterEngineClasses(config);
    }
    ~Registered() {
        // Replaces the three registrations with empty ones, so a later test can't create objects
        // that still run on this fixture's clock.
        RegisterComClass(CLSID_DirectMusicPerformance, {});
        RegisterComClass(CLSID_DirectMusicGraph, {});
        RegisterComClass(CLSID_DirectMusicLoader, {});
    }
    // Creates a performance through the registered class and initialises it. The caller can ask
    // for the IDirectMusic that Init made; the caller then owns that reference. The checks are
    // EXPECT because gtest's ASSERT macros return without a value and so can't be used in a
    // function that returns one.
    Ref<IDirectMusicPerformance> performance(Ref<IDirectMusic>* directMusic = nullptr) {
        Ref<IDirectMusicPerformance> p;
        EXPECT_EQ(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusicPerformance,
                                   p.putVoid()),
                  S_OK);
        // Null on entry makes Init supply an IDirectMusic of its own and hand back a reference to
        // it. A non-null pointer would be used as given, which the test of the second performance
        // relies on.
        IDirectMusic* dm = nullptr;
        EXPECT_EQ(p->Init(&dm, nullptr, nullptr), S_OK);
        EXPECT_NE(dm, nullptr);
        if (directMusic != nullptr) {
            *directMusic = Ref<IDirectMusic>::adopt(dm);
        } else if (dm != nullptr) {
            // Init's reference has no other holder here, so it would leak if it weren't released.
            dm->Release();
        }
        return p;
    }
    // Member initialisers run before the constructor body, so this already points to a clock when
    // the body copies it into config. Tests advance this same object to make engine time pass.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    EngineConfig config;
};

TEST(Ports, TheRegisteredClassesAreTheRealEngine) {
    Registered engine;
    Ref<IDirectMusic> dm;
    auto performance = engine.performance(&dm);
    EXPECT_EQ(performance->Init(nullptr, nullptr, nullptr), E_FAIL);  // once only
    Ref<IDirectMusicGraph> graph;
    EXPECT_EQ(CoCreateInstance(CLSID_DirectMusicGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusicGraph, graph.putVoid()), S_OK);
    Ref<IDirectMusicLoader> loader;
    EXPECT_EQ(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusicLoader, loader.putVoid()), S_OK);
    // A raw pointer, so the reference that QueryInterface adds must be given back by hand.
    InstrumentHost* host = nullptr;
    ASSERT_EQ(performance->QueryInterface(IID_InstrumentHost, reinterpret_cast<void**>(&host)), S_OK);
    host->Release();
    EXPECT_EQ(performance->CloseDown(), S_OK);
    // After CloseDown the performance answers as it does before Init. The temporary builder and
    // segment live until the end of the full expression, so the raw pointer stays valid during the
    // call.
    EXPECT_EQ(performance->PlaySegment(SongBuilder{}.segment().get(), 0, 0, nullptr), DMUS_E_NOT_INIT);

    // A performance given an IDirectMusic keeps that one.
    Ref<IDirectMusicPerformance> second;
    ASSERT_EQ(Performance::Create(engine.config, IID_IDirectMusicPerformance, second.putVoid()), S_OK);
    // The local copy is what Init may write to, so comparing it with dm afterwards shows whether
    // it was replaced. dm still holds its own reference, although the first performance is closed.
    IDirectMusic* given = dm.get();
    ASSERT_EQ(second->Init(&given, nullptr, nullptr), S_OK);
    EXPECT_EQ(given, dm.get());
    second->CloseDown();
}

// Creates the performance directly, since Registered::performance() would already have called
// Init.
TEST(Ports, NothingWorksBeforeInit) {
    Registered engine;
    Ref<IDirectMusicPerformance> p;
    ASSERT_EQ(Performance::Create(engine.config, IID_IDirectMusicPerformance, p.putVoid()), S_OK);
    REFERENCE_TIME rt = 0;
    // Asking for the time fails with its own code for the missing master clock, while the other
    // calls report the missing Init.
    EXPECT_EQ(p->GetTime(&rt, nullptr), DMUS_E_NO_MASTER_CLOCK);
    EXPECT_EQ(p->PlaySegment(SongBuilder{}.segment().get(), 0, 0, nullptr), DMUS_E_NOT_INIT);
    EXPECT_EQ(p->Stop(nullptr, nullptr, 0, 0), DMUS_E_NOT_INIT);
    DMUS_NOTIFICATION_PMSG* n = nullptr;
    EXPECT_EQ(p->GetNotificationPMsg(&n), DMUS_E_NOT_INIT);
}

TEST(Ports, TheSynthesizerIsListedLast) {
    for (const bool midi : {false, true}) {
        Registered engine(midi);
        Ref<IDirectMusic> dm;
        auto performance = engine.performance(&dm);
        std::vector<DMUS_PORTCAPS> list;
        // The length isn't known beforehand: the index rises until EnumPort returns S_FALSE. That
        // is a success code, so the result is compared exactly and not tested with SUCCEEDED. The
        // limit of 1000 ends the test if the list never does.
        for (DWORD i = 0;; ++i) {
            DMUS_PORTCAPS caps{};
            caps.dwSize = sizeof(caps);
            const HRESULT hr = dm->EnumPort(i, &caps);
            if (hr == S_FALSE) break;
            ASSERT_EQ(hr, S_OK);
            ASSERT_LT(i, 1000u);
            list.push_back(caps);
        }
        ASSERT_FALSE(list.empty());
        const DMUS_PORTCAPS& synth = list.back();
        EXPECT_EQ(Description(synth), u"Quorvane Software Synthesizer");
        EXPECT_EQ(synth.dwClass, DMUS_PC_OUTPUTCLASS);
        EXPECT_EQ(synth.dwFlags, DMUS_PC_DLS | DMUS_PC_SOFTWARESYNTH);
        EXPECT_EQ(synth.dwEffectFlags, DMUS_EFFECT_REVERB);
        EXPECT_EQ(synth.dwSize, sizeof(DMUS_PORTCAPS));
        // Everything before the last entry must be an external port with a different GUID. Writing
        // i + 1 < size avoids the unsigned wrap that size - 1 would give for an empty list.
        for (std::size_t i = 0; i + 1 < list.size(); ++i) {
            EXPECT_EQ(list[i].dwFlags, DMUS_PC_EXTERNAL);
            EXPECT_FALSE(list[i].guidPort == synth.guidPort);
        }
        // Only the run without MIDI ports has a fixed length. With them the count depends on the
        // machine, and none at all is accepted too.
        if (!midi) {
            EXPECT_EQ(list.size(), 1u);
        }
        // Index 0 exists, as the list was just found not to be empty, so the refusal comes from
        // dwSize being zero.
        DMUS_PORTCAPS unsized{};
        EXPECT_EQ(dm->EnumPort(0, &unsized), E_INVALIDARG);
        performance->CloseDown();
    }
}

// One request and what must come back. valid is the mask of fields that count; the others must be
// ignored. Nearly all members are DWORDs filled by position, so two swapped values in a row would
// still compile.
struct ParamsCase {
    const char* name;
    DWORD valid;
    DWORD groups;
    DWORD effects;
    DWORD rate;
    DWORD audioChannels;
    HRESULT want;
    DWORD wantGroups;
    DWORD wantEffects;
    DWORD wantRate;
};

class SynthParams : public ::testing::TestWithParam<ParamsCase> {};

// params goes in as the request and comes back with the values the port really uses. S_FALSE means
// something was adjusted, not refused, so a port must exist in that case as well.
TEST_P(SynthParams, CreatePortTakesOrAdjustsTheParameters) {
    const ParamsCase& c = GetParam();
    Registered engine;
    Ref<IDirectMusic> dm;
    auto performance = engine.performance(&dm);
    DMUS_PORTPARAMS params{};
    params.dwSize = sizeof(params);
    params.dwValidParams = c.valid;
    params.dwChannelGroups = c.groups;
    params.dwEffectFlags = c.effects;
    params.dwSampleRate = c.rate;
    params.dwAudioChannels = c.audioChannels;
    Ref<IDirectMusicPort> port;
    EXPECT_EQ(dm->CreatePort(kSynthPortGuid, &params, port.put(), nullptr), c.want);
    ASSERT_TRUE(port);
    EXPECT_EQ(params.dwChannelGroups, c.wantGroups);
    EXPECT_EQ(params.dwEffectFlags, c.wantEffects);
    EXPECT_EQ(params.dwSampleRate, c.wantRate);
    performance->CloseDown();
}

// Bits for ParamsCase::valid, joined with | when a row sets several fields.
constexpr DWORD kGroups = DMUS_PORTPARAMS_CHANNELGROUPS;
constexpr DWORD kEffects = DMUS_PORTPARAMS_EFFECTS;
constexpr DWORD kRate = DMUS_PORTPARAMS_SAMPLERATE;
constexpr DWORD kAudio = DMUS_PORTPARAMS_AUDIOCHANNELS;

// Out-of-range values move to the nearest limit: 0 groups become 1, 40 become 16, and 192000 Hz
// becomes 96000. OneGroup passes effects as 0 without kEffects and still gets reverb, whereas
// NoEffects sets the bit and gets none. The audio channel count isn't compared afterwards, only
// the S_FALSE. Row names become part of the test names, so they must be unique and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ports, SynthParams, ::testing::Values(
    ParamsCase{"OneGroup", kGroups, 1, 0, 0, 0, S_OK, 1, DMUS_EFFECT_REVERB, 44100},
    ParamsCase{"OneGroupWithReverb", kGroups | kEffects, 1, DMUS_EFFECT_REVERB, 0, 0, S_OK, 1, DMUS_EFFECT_REVERB, 44100},
    ParamsCase{"NoEffects", kGroups | kEffects, 1, DMUS_EFFECT_NONE, 0, 0, S_OK, 1, DMUS_EFFECT_NONE, 44100},
    ParamsCase{"UnknownEffectDropped", kEffects, 1, DMUS_EFFECT_REVERB | 0x100, 0, 0, S_FALSE, 1, DMUS_EFFECT_REVERB, 44100},
    ParamsCase{"NoGroups", kGroups, 0, 0, 0, 0, S_FALSE, 1, DMUS_EFFECT_REVERB, 44100},
    ParamsCase{"TooManyGroups", kGroups, 40, 0, 0, 0, S_FALSE, 16, DMUS_EFFECT_REVERB, 44100},
    ParamsCase{"SampleRate", kRate, 1, 0, 48000, 0, S_OK, 1, DMUS_EFFECT_REVERB, 48000},
    ParamsCase{"SampleRateTooHigh", kRate, 1, 0, 192000, 0, S_FALSE, 1, DMUS_EFFECT_REVERB, 96000},
    ParamsCase{"MonoIsStereo", kAudio, 1, 0, 0, 1, S_FALSE, 1, DMUS_EFFECT_REVERB, 44100}),
    [](const ::testing::TestParamInfo<ParamsCase>& p) { return std::string{p.param.name}; });

// Each call is wrong in one respect only, so each error code can be traced to its cause: an
// unlisted GUID, an outer object, null parameters, then a dwSize of zero.
TEST(Ports, CreatePortRefusesBadRequests) {
    Registered engine;
    Ref<IDirectMusic> dm;
    auto performance = engine.performance(&dm);
    DMUS_PORTPARAMS params{};
    params.dwSize = sizeof(params);
    Ref<IDirectMusicPort> port;
    const GUID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(dm->CreatePort(unknown, &params, port.put(), nullptr), DMUS_E_NOT_FOUND);
    EXPECT_EQ(dm->CreatePort(kSynthPortGuid, &params, port.put(), performance.get()), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(dm->CreatePort(kSynthPortGuid, nullptr, port.put(), nullptr), E_POINTER);
    DMUS_PORTPARAMS unsized{};
    EXPECT_EQ(dm->CreatePort(kSynthPortGuid, &unsized, port.put(), nullptr), E_INVALIDARG);
    // Checked once after all four calls: none of them may leave a port behind.
    EXPECT_FALSE(port);
    performance->CloseDown();
}

TEST(Ports, ActivationAndTheBlocksOfPChannels) {
    Registered engine;
    Ref<IDirectMusic> dm;
    auto performance = engine.performance(&dm);
    DMUS_PORTPARAMS params{};
    params.dwSize = sizeof(params);
    Ref<IDirectMusicPort> synth;
    ASSERT_EQ(dm->CreatePort(kSynthPortGuid, &params, synth.put(), nullptr), S_OK);
    EXPECT_EQ(synth->Activate(win32::TRUE), S_OK);
    // Repeating the current state is not an error but returns S_FALSE, in both directions.
    EXPECT_EQ(synth->Activate(win32::TRUE), S_FALSE);
    EXPECT_EQ(synth->Activate(win32::FALSE), S_OK);
    EXPECT_EQ(synth->Activate(win32::FALSE), S_FALSE);

    // A port must be added before its channels are assigned, and only to groups it has.
    auto twoGroups = Ref<RecordingPort>::adopt(new RecordingPort(engine.clock, 2));
    EXPECT_EQ(performance->AssignPChannelBlock(0, twoGroups.get(), 1), E_INVALIDARG);
    ASSERT_EQ(performance->AddPort(twoGroups.get()), S_OK);
    EXPECT_EQ(performance->AddPort(twoGroups.get()), E_INVALIDARG);
    // Groups count from 1, so 3 is the first one a two-group port lacks. Blocks count from 0,
    // which makes kPChannelBlocks the first invalid block.
    EXPECT_EQ(performance->AssignPChannelBlock(0, twoGroups.get(), 3), E_INVALIDARG);
    EXPECT_EQ(performance->AssignPChannelBlock(kPChannelBlocks, twoGroups.get(), 1), E_INVALIDARG);
    // A block is 16 PChannels: block 0 covers 0 to 15 and block 1 covers 16 to 31. So 19 = 16 + 3
    // falls in block 1, and 40 = 2 * 16 + 8 falls in block 2, which is never assigned.
    ASSERT_EQ(performance->AssignPChannelBlock(0, twoGroups.get(), 1), S_OK);
    ASSERT_EQ(performance->AssignPChannelBlock(1, twoGroups.get(), 2), S_OK);

    // PChannel 19 plays on group 2, channel 3; PChannel 40 has no port and goes nowhere.
    for (const DWORD pchannel : {3u, 19u, 40u}) {
        DMUS_PMSG* msg = nullptr;
        ASSERT_EQ(performance->AllocPMsg(sizeof(DMUS_MIDI_PMSG), &msg), S_OK);
        auto* m = static_cast<DMUS_MIDI_PMSG*>(msg);
        m->dwType = DMUS_PMSGT_MIDI;
        m->dwPChannel = pchannel;
        m->dwFlags = DMUS_PMSGF_REFTIME | DMUS_PMSGF_TOOL_IMMEDIATE;
        // A program change with channel 0 in its low bits; the engine must fill in the channel
        // from the PChannel. PChannels 3 and 19 both end up as 0xC3, so the data byte carries the
        // PChannel number to tell them apart.
        m->bStatus = 0xC0;
        m->bByte1 = static_cast<BYTE>(pchannel);
        // Succeeds for PChannel 40 as well, although no port receives that message.
        ASSERT_EQ(performance->SendPMsg(msg), S_OK);
    }
    const auto sent = twoGroups->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].group, 1u);
    EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0xC3, 3}));
    EXPECT_EQ(sent[1].group, 2u);
    EXPECT_EQ(sent[1].bytes, (std::vector<BYTE>{0xC3, 19}));

    // A port that is removed is sent nothing more.
    ASSERT_EQ(performance->RemovePort(twoGroups.get()), S_OK);
    EXPECT_EQ(performance->RemovePort(twoGroups.get()), DMUS_E_NOT_FOUND);
    Ref<IDirectMusicSegmentState> state;
    // Playing must still succeed with no port left. The count below stays at the two program
    // changes from before.
    ASSERT_EQ(performance->PlaySegment(SongBuilder{}.note(0, 0, 60, 100, 10).segment().get(), 0, 0, state.put()), S_OK);
    engine.clock->Advance(kSecond);
    EXPECT_EQ(twoGroups->sent().size(), 2u);
    performance->CloseDown();
}

// Goes from no port, to one that takes no downloads, to one that does. The last constructor
// argument of RecordingPort makes that difference. One suitable port is enough, even with the
// other still added.
TEST(Ports, DownloadsNeedAPortThatTakesThem) {
    Registered engine;
    auto performance = engine.performance();
    const auto segment = SongBuilder{}.note(0, 0, 60, 100, 10).segment();
    EXPECT_EQ(segment->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, performance.get()), DMUS_E_NOT_FOUND);
    auto external = Ref<RecordingPort>::adopt(new RecordingPort(engine.clock, 1, false));
    ASSERT_EQ(performance->AddPort(external.get()), S_OK);
    EXPECT_EQ(segment->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, performance.get()), DMUS_E_NOT_FOUND);
    auto synthLike = Ref<RecordingPort>::adopt(new RecordingPort(engine.clock, 1, true));
    ASSERT_EQ(performance->AddPort(synthLike.get()), S_OK);
    EXPECT_EQ(segment->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, performance.get()), S_OK);
    EXPECT_EQ(segment->SetParam(GUID_Unload, 0xFFFFFFFF, 0, 0, performance.get()), S_OK);
    // The first unload left nothing to remove, which is reported as S_FALSE and not as an error.
    EXPECT_EQ(segment->SetParam(GUID_Unload, 0xFFFFFFFF, 0, 0, performance.get()), S_FALSE);
    performance->CloseDown();
}

// Changes process-wide options and the environment, and restores both at the end. Keep the checks
// in between as EXPECT: a failing ASSERT would return early and leave the changes to later tests.
TEST(Ports, SoundFontsAreLookedForInOrder) {
    const EngineOptions saved = GetEngineOptions();
    const char* env = std::getenv("QUORVANE_SOUNDFONT");
    // Copied because setenv may invalidate the string getenv returned. Afterwards env is only
    // compared with null, to tell a variable that was unset from one that was empty.
    const std::string savedEnv = env != nullptr ? env : "";
    EngineOptions options = saved;
    options.soundFontSetting = "/songs/chosen.sf2";
    SetEngineOptions(options);
    setenv("QUORVANE_SOUNDFONT", "/env/font.sf3", 1);
    EXPECT_EQ(SoundFontCandidates(), (std::vector<std::string>{"/songs/chosen.sf2", "/env/font.sf3",
                                                               "/usr/share/sounds/sf2/default-GM.sf2",
                                                               "/usr/share/sounds/sf3/default-GM.sf3",
                                                               "/usr/share/sounds/sf2/TimGM6mb.sf2"}));
    // Empty ones are not looked at.
    options.soundFontSetting.clear();
    SetEngineOptions(options);
    setenv("QUORVANE_SOUNDFONT", "", 1);
    EXPECT_EQ(SoundFontCandidates().front(), "/usr/share/sounds/sf2/default-GM.sf2");
    SetEngineOptions(saved);
    if (env != nullptr) {
        setenv("QUORVANE_SOUNDFONT", savedEnv.c_str(), 1);
    } else {
        unsetenv("QUORVANE_SOUNDFONT");
    }
}

TEST(Ports, ASongFromTheFileReaderPlays) {
    // The loader's song, not one written here, through the same performance.
    Engine engine;
    // The delta 0x83 0x60 is a variable-length number: 3 * 128 + 96 = 480 ticks, exactly one
    // quarter note at this division.
    const std::vector<std::uint8_t> smf = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,  // format 0, 480 ticks per quarter
        'M', 'T', 'r', 'k', 0, 0, 0, 12,
        0x00, 0x90, 60, 100,      // note on
        0x83, 0x60, 0x80, 60, 0,  // 480 ticks later: note off
        0x00, 0xFF, 0x2F, 0x00};
    SongDataPtr song;
    ASSERT_EQ(ReadSmf(smf.data(), smf.size(), &song), S_OK);
    Ref<Segment> segment = Segment::create(song);
    Ref<IDirectMusicSegmentState> state;
    ASSERT_EQ(engine.performance->PlaySegment(segment.get(), DMUS_SEGF_DEFAULT, 0, state.put()), S_OK);
    // Far enough past the note off, which is due after half a second, for both messages to have
    // been sent.
    engine.advanceTo(2 * kSecond);
    const auto sent = engine.port->played();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0x90, 60, 100}));
    // The file sets no tempo, so 120 beats per minute applies: 500 ms per quarter, or 5,000,000
    // units of 100 ns.
    EXPECT_EQ(sent[1].due, 5'000'000);  // one quarter note at the default tempo
}

}  // namespace
}  // namespace perftest
