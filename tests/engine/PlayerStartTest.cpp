// Engine start-up, output ports and shutdown of the player, against the fake engine.

#include "tests/engine/PlayerFixture.h"

using namespace dmusic;
using enginetest::kSuccessText;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The pause the program makes, read before any fixture shortens it for speed.
const win32::DWORD ProgramShutdownPauseMs = DMPlayer::ShutdownPauseMs;

// Adds nothing to the shared fixture; the name only groups the tests that need no parameter table.
// GoogleTest builds a new fixture object for each test, so ports, scripted answers and logs set in
// one test do not reach the next.
class PlayerStart : public enginetest::PlayerTest {};

// Pins the whole start-up sequence. ElementsAre wants exactly these calls in this order, so
// adding, dropping or moving one engine call during start-up fails here.
TEST_F(PlayerStart, StartsTheEngineThenAttachesTheLastPort) {
    // The port goes in front of the fixture's own Synth entry, giving External index 0 and Synth
    // index 1. Attaching the last port therefore means Synth, and a start-up that took the first
    // one would be caught.
    engine.ports.insert(engine.ports.begin(), fakes::OutputPort(u"External"));
    Start();
    // Two ports cost three EnumPort calls: indexes 0 and 1 answer with a port, and index 2 tells
    // the player that the list has ended.
    EXPECT_THAT(engine.log.calls(),
                ElementsAre("Create.Performance", "Performance.Init", "Performance.SetNotificationHandle(event,0)",
                            "Performance.AddNotificationType(Segment)", "Create.Loader", "Create.Graph",
                            "Graph.InsertTool(tool,null,0,0)", "Performance.SetGraph(graph)", "DirectMusic.EnumPort(0)",
                            "DirectMusic.EnumPort(1)", "DirectMusic.EnumPort(2)",
                            "DirectMusic.CreatePort(Synth,size=32,valid=0x22,groups=1,effects=0x1)",
                            "Port(Synth).Activate(1)", "Performance.AddPort(Port(Synth))",
                            "Performance.AssignPChannelBlock(0,Port(Synth),1)"));
    EXPECT_TRUE(player->Initialized);
    EXPECT_EQ(player->PlayerState, PlayerStateStopped);
    EXPECT_EQ(player->PortCount, 2);
    EXPECT_EQ(player->SelectedPort, 1);
    EXPECT_FALSE(player->SongLoaded);
    EXPECT_THAT(Writes(), IsEmpty()) << "a clean start-up writes nothing";
}

// Where start-up stops when one step fails, and what the player then is.
struct StartFailureCase {
    const char* name;
    // Name the answer is scripted under, without arguments, whereas the log entries below carry
    // them: "Performance.SetNotificationHandle" is scripted,
    // "Performance.SetNotificationHandle(event,0)" is logged.
    const char* method;
    HRESULT answer;
    const char* firstCallNotMade;  // the log must not hold it
    bool initialized;
    // 0 in the rows where start-up is given up, 1 in the two tool graph rows where it carries on.
    int playerState;
    bool eventCreated;              // whether the notification event existed (closing it then succeeds)
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages;
// without it a failing row would show as raw bytes. It has to stay in the same namespace as the
// struct.
void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.name; }

class StartFailure : public enginetest::PlayerTest, public ::testing::WithParamInterface<StartFailureCase> {};

// Each row makes one step fail, checks that the step after it was not reached, then destroys the
// player and reads from its debug output whether the notification event had been made.
TEST_P(StartFailure, StopsThereAndClosesWhatWasMade) {
    const auto& c = GetParam();
    // Scripted before Start because start-up itself makes the call that has to fail.
    engine.script.push(c.method, {c.answer});
    Start();
    EXPECT_FALSE(engine.log.contains(c.firstCallNotMade));
    EXPECT_EQ(player->Initialized, c.initialized);
    EXPECT_EQ(player->PlayerState, c.playerState);
    // A player that gave up has not even begun to list ports. The tool graph rows skip this block,
    // since their start-up goes on past the failed step.
    if (!c.initialized) {
        EXPECT_EQ(player->PortCount, 0);
        EXPECT_FALSE(engine.log.contains("DirectMusic.EnumPort(0)"));
    }
    // Drops what start-up wrote, so that the writes read below come from destruction alone.
    debug.clear();
    DestroyPlayer();
    const auto writes = Writes();
    // The text appears when there was no event to close. With "InitFails" start-up ends before the
    // event is made, so it is expected; with "NoLoader" the event already exists, so it must be
    // absent.
    const bool notClosed = std::find(writes.begin(), writes.end(), "DMPlayer::\nNot Close Handle") != writes.end();
    EXPECT_EQ(notClosed, !c.eventCreated);
    EXPECT_EQ(writes.back(), "DMPlayer::~DMPlayer");
}

// The lambda turns each row's name into the last part of the test name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Player, StartFailure,
    ::testing::Values(
        StartFailureCase{"NoPerformance", "Create.Performance", REGDB_E_CLASSNOTREG, "Performance.Init", false, 0, false},
        StartFailureCase{"InitFails", "Performance.Init", E_FAIL, "Performance.SetNotificationHandle(event,0)", false, 0, false},
        StartFailureCase{"NotificationHandleRefused", "Performance.SetNotificationHandle", E_FAIL,
                         "Performance.AddNotificationType(Segment)", false, 0, true},
        StartFailureCase{"NotificationTypeRefused", "Performance.AddNotificationType", E_FAIL, "Create.Loader", false, 0, true},
        StartFailureCase{"NoLoader", "Create.Loader", REGDB_E_CLASSNOTREG, "Create.Graph", false, 0, true},
        // Without the tool graph the songs still play, only without the channel display.
        StartFailureCase{"NoGraph", "Create.Graph", REGDB_E_CLASSNOTREG, "Graph.InsertTool(tool,null,0,0)", true, 1, true},
        StartFailureCase{"ToolRefused", "Graph.InsertTool", E_FAIL, "Performance.SetGraph(graph)", true, 1, true}),
    [](const auto& row) { return std::string{row.param.name}; });

// What the port list becomes for what the engine enumerates.
struct PortListCase {
    const char* name;
    std::vector<fakes::FakePortEntry> ports;
    // Counts the call that ends the list as well: In, Out and In 2 take three calls plus a fourth
    // that finds nothing. An entry that ends the list early is itself the last call.
    int enumCalls;
    int portCount;
    // False when no output port was found, even though the engine's other objects were created
    // without failure.
    bool initialized;
    const char* createPort;  // expected CreatePort call, or "" for none
};

void PrintTo(const PortListCase& c, std::ostream* os) { *os << c.name; }

class PortList : public enginetest::PlayerTest, public ::testing::WithParamInterface<PortListCase> {};

TEST_P(PortList, ListsOutputPortsAndAttachesTheLast) {
    const auto& c = GetParam();
    // Replaces the fixture's default list instead of adding to it, so a row describes everything
    // the engine enumerates.
    engine.ports = c.ports;
    Start();
    EXPECT_EQ(static_cast<int>(engine.log.matching("DirectMusic.EnumPort").size()), c.enumCalls);
    EXPECT_EQ(player->PortCount, c.portCount);
    EXPECT_EQ(player->Initialized, c.initialized);
    const auto creates = engine.log.matching("DirectMusic.CreatePort");
    // Reads the first character, so a row without an expected call must give "" and not a null
    // pointer.
    if (*c.createPort == '\0') {
        EXPECT_THAT(creates, IsEmpty());
    } else {
        EXPECT_THAT(creates, ElementsAre(c.createPort));
        // Indexes count listed output ports, not engine entries: in "InputPortsAreSkipped" Out is
        // the engine's entry 1 but the player's port 0.
        EXPECT_EQ(player->SelectedPort, c.portCount - 1);
    }
}

// Takes the entry by value and returns the changed copy, so a row can wrap a port inline. The
// answer is what enumerating that entry returns.
fakes::FakePortEntry Answering(fakes::FakePortEntry entry, HRESULT answer) {
    entry.answer = answer;
    return entry;
}

fakes::FakePortEntry OfClass(fakes::FakePortEntry entry, DWORD portClass) {
    entry.caps.dwClass = portClass;
    return entry;
}

// Skipping and ending differ: an input port is passed over and listing continues, while an unknown
// class or a failure hides whatever follows, so C is not listed in either of those rows. The
// reverb row shows the parameters following the port's capabilities: valid goes from 0x2 to 0x22
// and effects from 0x0 to 0x1.
INSTANTIATE_TEST_SUITE_P(
    Player, PortList,
    ::testing::Values(
        PortListCase{"OnlyInputPortsLeaveThePlayerUninitialized",
                     {fakes::InputPort(u"In A"), fakes::InputPort(u"In B")}, 3, 0, false, ""},
        PortListCase{"InputPortsAreSkipped",
                     {fakes::InputPort(u"In"), fakes::OutputPort(u"Out"), fakes::InputPort(u"In 2")}, 4, 1, true,
                     "DirectMusic.CreatePort(Out,size=32,valid=0x2,groups=1,effects=0x0)"},
        PortListCase{"NoPortsAtAll", {}, 1, 0, false, ""},
        PortListCase{"UnknownClassEndsTheList",
                     {fakes::OutputPort(u"A"), OfClass(fakes::OutputPort(u"Odd"), 7), fakes::OutputPort(u"C")}, 2, 1,
                     true, "DirectMusic.CreatePort(A,size=32,valid=0x2,groups=1,effects=0x0)"},
        PortListCase{"FailureEndsTheList",
                     {fakes::OutputPort(u"A"), Answering(fakes::OutputPort(u"B"), E_FAIL), fakes::OutputPort(u"C")},
                     2, 1, true, "DirectMusic.CreatePort(A,size=32,valid=0x2,groups=1,effects=0x0)"},
        PortListCase{"ReverbPortGetsTheEffectsParameter",
                     {fakes::OutputPort(u"Plain"), fakes::OutputPort(u"Wet", 0, DMUS_EFFECT_REVERB)}, 3, 2, true,
                     "DirectMusic.CreatePort(Wet,size=32,valid=0x22,groups=1,effects=0x1)"}),
    [](const auto& row) { return std::string{row.param.name}; });

// A failed attach at start-up: the player is initialised but has no port.
struct AttachFailureCase {
    const char* name;
    const char* method;
    HRESULT answer;
    std::vector<std::string> calls;   // the attach's calls, from CreatePort on
    std::vector<std::string> writes;  // its debug output
};

void PrintTo(const AttachFailureCase& c, std::ostream* os) { *os << c.name; }

class AttachFailure : public enginetest::PlayerTest, public ::testing::WithParamInterface<AttachFailureCase> {};

// Unlike an empty port list, a failed attach leaves Initialized true. SelectedPort at -1 is what
// marks the missing port, and a song can still be opened.
TEST_P(AttachFailure, LeavesNoSelectedPortAndReportsWhatFailed) {
    const auto& c = GetParam();
    engine.script.push(c.method, {c.answer});
    Start();
    const auto calls = engine.log.calls();
    // rfind with position 0 is a starts-with test. Were CreatePort not called, the range would be
    // empty and the comparison would fail, as each row expects at least that call.
    const auto create = std::find_if(calls.begin(), calls.end(),
                                     [](const std::string& call) { return call.rfind("DirectMusic.CreatePort", 0) == 0; });
    EXPECT_THAT(std::vector<std::string>(create, calls.end()), ElementsAreArray(c.calls));
    EXPECT_THAT(Writes(), ElementsAreArray(c.writes));
    EXPECT_TRUE(player->Initialized);
    EXPECT_EQ(player->SelectedPort, -1);

    // Play has no port to play on and does nothing.
    ASSERT_TRUE(player->OpenFile(folder.Write("song.mid", enginetest::TitledSong()), false));
    // Forgets the calls made by start-up and by opening the song, so the empty log below speaks
    // for Play alone.
    engine.log.clear();
    player->Play();
    EXPECT_EQ(player->PlayerState, PlayerStateStopped);
    EXPECT_THAT(engine.log.calls(), IsEmpty());
}

const char* const kCreateSynth = "DirectMusic.CreatePort(Synth,size=32,valid=0x22,groups=1,effects=0x1)";

// A failing Activate and a failing AddPort leave the same three calls behind; only the writes tell
// them apart. Where something is reported, it is a pair: the step's name, then the text for its
// HRESULT.
INSTANTIATE_TEST_SUITE_P(
    Player, AttachFailure,
    ::testing::Values(
        AttachFailureCase{"CreatePortFails", "DirectMusic.CreatePort", DMUS_E_NOSYNTHSINK, {kCreateSynth},
                          {"DMPlays::CreatePort", "The synthesizer sink is not connected.\n"}},
        // The half-attached port is added all the same, and nothing is reported.
        AttachFailureCase{"ActivateFails", "Port.Activate", E_FAIL,
                          {kCreateSynth, "Port(Synth).Activate(1)", "Performance.AddPort(Port(Synth))"}, {}},
        AttachFailureCase{"AddPortFails", "Performance.AddPort", E_OUTOFMEMORY,
                          {kCreateSynth, "Port(Synth).Activate(1)", "Performance.AddPort(Port(Synth))"},
                          {"DMPlays::AddPort", "Insufficient memory to complete task.\n"}},
        AttachFailureCase{"AssignPChannelBlockFails", "Performance.AssignPChannelBlock", E_INVALIDARG,
                          {kCreateSynth, "Port(Synth).Activate(1)", "Performance.AddPort(Port(Synth))",
                           "Performance.AssignPChannelBlock(0,Port(Synth),1)"},
                          {"DMPlays::AssignPChannelBlock",
                           "Invalid argument. Often this error results from failing to initialize the dwSize member of "
                           "a structure before passing it to the method.\n"}}),
    [](const auto& row) { return std::string{row.param.name}; });

// S_FALSE is a success code that is not S_OK. Comparing the answer with S_OK instead of testing
// for failure would abandon the port here.
TEST_F(PlayerStart, CreatePortAnsweringSFalseIsASuccess) {
    engine.script.push("DirectMusic.CreatePort", {S_FALSE});
    Start();
    EXPECT_EQ(player->SelectedPort, 0);
    EXPECT_TRUE(engine.log.contains("Performance.AssignPChannelBlock(0,Port(Synth),1)"));
    EXPECT_THAT(Writes(), IsEmpty());
}

// After the failed activation SelectedPort is -1, yet the port is still held and was added to the
// performance. Detaching must therefore depend on the held port and not on the selected index, or
// the old port would stay behind.
TEST_F(PlayerStart, ReselectingAfterAFailedAttachDetachesTheHalfAttachedPort) {
    engine.script.push("Port.Activate", {E_FAIL});
    Start();
    ASSERT_EQ(player->SelectedPort, -1);
    engine.log.clear();
    EXPECT_TRUE(player->SelectPort(0));
    EXPECT_THAT(engine.log.calls(),
                ElementsAre("Port(Synth).Activate(0)", "Performance.RemovePort(Port(Synth))",
                            "DirectMusic.CreatePort(Synth,size=32,valid=0x22,groups=1,effects=0x1)",
                            "Port(Synth).Activate(1)", "Performance.AddPort(Port(Synth))",
                            "Performance.AssignPChannelBlock(0,Port(Synth),1)"));
    EXPECT_THAT(Writes(), ElementsAre("DMPlayer::RemovePort", kSuccessText));
    EXPECT_EQ(player->SelectedPort, 0);
}

// The report is the same pair of writes as for a successful removal; only the second text changes
// with the answer.
TEST_F(PlayerStart, RemovalIsReportedWhateverItsAnswer) {
    Start();
    // Scripted after Start, so that it meets the explicit removal below.
    engine.script.push("Performance.RemovePort", {DMUS_E_NOT_FOUND});
    player->RemovePort();
    EXPECT_THAT(Writes(), ElementsAre("DMPlayer::RemovePort", "A matching object was not found.\n"));
    // The refused removal left the performance holding the port; a later close gives it back.
}

TEST_F(PlayerStart, SelectPortOutsideTheListChangesNothing) {
    engine.ports.push_back(fakes::OutputPort(u"Second"));
    StartLoaded();
    player->Play();
    ASSERT_EQ(player->PlayerState, PlayerStatePlaying);
    engine.log.clear();
    // With two ports the valid indexes are 0 and 1, so -1 and 2 are the nearest values outside on
    // each side. The index has to be checked before anything is stopped or detached.
    for (const int index : {-1, 2, 99}) {
        EXPECT_FALSE(player->SelectPort(index)) << index;
    }
    EXPECT_THAT(engine.log.calls(), IsEmpty()) << "no stop, no removal";
    EXPECT_EQ(player->SelectedPort, 1);
    EXPECT_EQ(player->PlayerState, PlayerStatePlaying);
}

TEST_F(PlayerStart, SelectPortWhilePlayingOrPausedStopsFirst) {
    engine.ports.push_back(fakes::OutputPort(u"Second"));
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        StartLoaded();
        player->Play();
        if (paused) player->Pause();
        engine.log.clear();
        // Port 1, Second, was attached at start-up, so choosing 0 is a real change of port.
        EXPECT_TRUE(player->SelectPort(0));
        const auto calls = engine.log.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "Performance.Stop(null,null,0,0)");
        // The instruments are unloaded from the old port before it goes.
        EXPECT_LT(engine.log.indexOf("Segment.SetParam(Unload,ffffffff,0,0,performance)"),
                  engine.log.indexOf("Performance.RemovePort(Port(Second))"));
        EXPECT_EQ(player->PlayerState, PlayerStateStopped);
        EXPECT_EQ(player->SelectedPort, 0);
        // Each pass builds its own player, so the paused pass does not inherit the first one's
        // state or its selected port.
        DestroyPlayer();
    }
}

// Port 0 is the only port and already selected, but selecting it again still detaches and attaches
// anew. When that attach fails the old port is gone too, hence -1 and not the former index.
TEST_F(PlayerStart, SelectPortFailingWhilePlayingStillLeavesThePlayerStopped) {
    StartLoaded();
    player->Play();
    // Scripted only now, because start-up's own CreatePort has to succeed for the song to play.
    engine.script.push("DirectMusic.CreatePort", {E_FAIL});
    EXPECT_FALSE(player->SelectPort(0));
    EXPECT_EQ(player->PlayerState, PlayerStateStopped);
    EXPECT_EQ(player->SelectedPort, -1);
}

TEST_F(PlayerStart, PortNamesAndTheirLimits) {
    // Two ports share a name on purpose: both stay listed, so a name does not identify a port and
    // callers must go by index.
    engine.ports = {fakes::OutputPort(u"MIDI Out"), fakes::OutputPort(u"MIDI Out"),
                    fakes::OutputPort(u"\u30b7\u30f3\u30bb")};  // katakana "shinse"
    Start();
    EXPECT_EQ(player->GetPortName(-1), "");
    // PortCount is 3 here, so this asks for the first index past the end; like -1 it gives an
    // empty name.
    EXPECT_EQ(player->GetPortName(player->PortCount), "");
    EXPECT_EQ(player->GetPortName(0), "MIDI Out");
    EXPECT_EQ(player->GetPortName(1), "MIDI Out");
    EXPECT_EQ(player->GetPortName(2), "\xe3\x82\xb7\xe3\x83\xb3\xe3\x82\xbb") << "the system's 8-bit text (UTF-8 here)";
}

TEST_F(PlayerStart, DestructionWhilePlayingStopsDetachesThenClosesTheEngine) {
    StartLoaded();
    player->Play();
    engine.log.clear();
    DestroyPlayer();
    // The song is stopped and its instruments unloaded while the port is still attached; only then
    // is the port removed. The second Stop belongs to closing the engine, where the notification
    // handle is taken back before CloseDown.
    EXPECT_THAT(engine.log.calls(),
                ElementsAre("Performance.Stop(null,null,0,0)", "Segment.SetStartPoint(0)",
                            "Segment.SetParam(Unload,ffffffff,0,0,performance)", "Port(Synth).Activate(0)",
                            "Performance.RemovePort(Port(Synth))", "Performance.Stop(null,null,0,0)",
                            "Performance.SetNotificationHandle(null,0)", "Performance.CloseDown"));
    auto writes = Writes();
    // The thread's own lines are removed before the exact comparison, which is about the order of
    // the player's and the tool's writes.
    std::erase_if(writes, [](const std::string& w) { return w.rfind("DMThread", 0) == 0; });
    // The tool goes when the performance closes and lets go of the graph.
    EXPECT_THAT(writes, ElementsAre("DMPlayer::RemovePort", kSuccessText, "Tool::BYE～", "DMPlayer::~DMPlayer"));
}

// The writes are compared unfiltered here, so a single DMThread line would fail the test: without
// a song no such thread may have run.
TEST_F(PlayerStart, DestructionBeforeAnySongHasNoWatcherToStop) {
    Start();
    DestroyPlayer();
    EXPECT_THAT(Writes(), ElementsAre("DMPlayer::RemovePort", kSuccessText, "Tool::BYE～", "DMPlayer::~DMPlayer"));
}

TEST_F(PlayerStart, DestructionPausesHalfASecondAfterTheEngineIsClosed) {
    StartLoaded();
    // Puts back the pause saved at the top, since the fixture's shortened one would leave nothing
    // to measure.
    DMPlayer::ShutdownPauseMs = ProgramShutdownPauseMs;
    // Resets the pointer directly so that the clock is read as soon as the destructor returns.
    player.reset();
    const auto destroyed = std::chrono::steady_clock::now();
    const auto calls = engine.log.timedCalls();
    const auto closeDown = std::find_if(calls.begin(), calls.end(),
                                        [](const auto& c) { return c.call == "Performance.CloseDown"; });
    ASSERT_NE(closeDown, calls.end());
    // Only a lower bound, so a slow machine can lengthen the gap without failing the test.
    // Measuring from CloseDown proves that the pause comes after the engine is closed, not before.
    EXPECT_GE(destroyed - closeDown->at, std::chrono::milliseconds(500));
    EXPECT_EQ(Writes().back(), "DMPlayer::~DMPlayer");
}

}  // namespace
