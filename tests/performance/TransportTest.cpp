// Stop, notifications, the tool graph's rules, bank-select cutting and the message pool, on a virtual
// clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/win32/Win32.h"
#include "tests/performance/EngineHarness.h"

namespace perftest {
namespace {

SongBuilder LongNotes() {
    return SongBuilder{}.note(0, 0, 60, 100, 768 * 8).note(0, 1, 64, 100, 768 * 8).note(768 * 2, 0, 67, 100, 768)
        .note(768 * 6, 0, 72, 100, 768);
}

TEST(Transport, StopEndsSoundingNotesAndDropsWhatIsPending) {
    Engine engine;
    const auto tool = engine.addTool();
    ASSERT_EQ(engine.performance->AddNotificationType(GUID_NOTIFICATION_SEGMENT), S_OK);
    engine.play(LongNotes().segment());
    engine.advanceTo(900 * kMillisecond + 3);  // two notes sound, the third is still to come
    engine.port->clear();
    const std::size_t seenBefore = tool->seen().size();

    ASSERT_EQ(engine.performance->Stop(nullptr, nullptr, 0, 0), S_OK);
    const auto atStop = engine.port->sent();
    // Each sounding note ends, then every channel lets go of the pedal and gets all-notes-off, all at once.
    std::vector<std::vector<BYTE>> noteOffs;
    for (const Sent& s : atStop) {
        EXPECT_EQ(s.due, 900 * kMillisecond + 3);
        if ((s.status() & 0xF0) == 0x80) noteOffs.push_back(s.bytes);
    }
    EXPECT_EQ(noteOffs, (std::vector<std::vector<BYTE>>{{0x80, 60, 0x40}, {0x81, 64, 0x40}}));
    EXPECT_EQ(atStop.size(), 2u + 16u * 2u);
    EXPECT_EQ(engine.takeNotifications(), (std::vector<DWORD>{DMUS_NOTIFICATION_SEGSTART, DMUS_NOTIFICATION_SEGABORT}));

    // Nothing of the song follows: not the notes' ends, not the later notes, not its end.
    engine.port->clear();
    engine.advanceTo(20 * kSecond);
    EXPECT_TRUE(engine.port->sent().empty());
    EXPECT_EQ(tool->seen().size(), seenBefore);
    EXPECT_TRUE(engine.takeNotifications().empty());
    // A second stop has nothing to abort.
    ASSERT_EQ(engine.performance->Stop(nullptr, nullptr, 0, 0), S_OK);
    EXPECT_TRUE(engine.takeNotifications().empty());
}

// A port whose output fails stops the song as a stop would, but reports neither an end nor an abort:
// a repeating playlist must not take it for the song's end. Nothing more goes to the dead port, the
// other ports are silenced, the program's event is signalled, and the ports are told nothing plays.
TEST(Transport, AFailedOutputStopsTheSongWithoutAnEnd) {
    Engine engine;
    auto healthy = Ref<RecordingPort>::adopt(new RecordingPort(engine.clock));
    ASSERT_EQ(engine.performance->AddPort(healthy.get()), S_OK);
    ASSERT_EQ(engine.performance->AssignPChannelBlock(1, healthy.get(), 1), S_OK);
    const win32::HANDLE event = win32::CreateEvent(true, false);
    ASSERT_EQ(engine.performance->SetNotificationHandle(event, 0), S_OK);
    ASSERT_EQ(engine.performance->AddNotificationType(GUID_NOTIFICATION_SEGMENT), S_OK);
    engine.play(LongNotes().segment());
    engine.advanceTo(900 * kMillisecond);
    EXPECT_TRUE(engine.port->playing.load());
    EXPECT_EQ(engine.takeNotifications(), (std::vector<DWORD>{DMUS_NOTIFICATION_SEGSTART}));
    win32::ResetEvent(event);
    engine.port->clear();
    healthy->clear();

    engine.port->failed.store(true);
    engine.advanceTo(kSecond);
    EXPECT_EQ(win32::WaitForSingleObject(event, 0), win32::WAIT_OBJECT_0);
    EXPECT_TRUE(engine.port->sent().empty()) << "nothing is sent into the failed output, not even silence";
    // The other port lets go of every pedal and note, as at a stop.
    EXPECT_EQ(healthy->sent().size(), 16u * 2u);
    EXPECT_TRUE(healthy->played().empty());
    EXPECT_FALSE(engine.port->playing.load());
    EXPECT_FALSE(healthy->playing.load());

    // The rest of the song never comes, nor its end.
    healthy->clear();
    engine.advanceTo(20 * kSecond);
    EXPECT_TRUE(engine.port->sent().empty());
    EXPECT_TRUE(healthy->sent().empty());
    EXPECT_TRUE(engine.takeNotifications().empty());
    ASSERT_EQ(engine.performance->SetNotificationHandle(nullptr, 0), S_OK);
    win32::CloseHandle(event);
}

TEST(Transport, ANewSongReplacesThePlayingOne) {
    Engine engine;
    ASSERT_EQ(engine.performance->AddNotificationType(GUID_NOTIFICATION_SEGMENT), S_OK);
    engine.play(LongNotes().segment());
    engine.advanceTo(kSecond);
    engine.play(SongBuilder{}.note(0, 5, 30, 100, 100).segment());
    engine.advanceTo(10 * kSecond);
    std::vector<BYTE> noteOnKeys;
    for (const Sent& s : engine.port->played()) {
        if ((s.status() & 0xF0) == 0x90) noteOnKeys.push_back(s.bytes[1]);
    }
    EXPECT_EQ(noteOnKeys, (std::vector<BYTE>{60, 64, 67, 30}));
    EXPECT_EQ(engine.takeNotifications(), (std::vector<DWORD>{DMUS_NOTIFICATION_SEGSTART, DMUS_NOTIFICATION_SEGABORT,
                                                             DMUS_NOTIFICATION_SEGSTART, DMUS_NOTIFICATION_SEGEND}));
}

TEST(Transport, NotificationsAreQueuedAndSignalled) {
    Engine engine;
    const win32::HANDLE event = win32::CreateEvent(true, false);
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(engine.performance->SetNotificationHandle(event, 0), S_OK);
    ASSERT_EQ(engine.performance->AddNotificationType(GUID_NOTIFICATION_SEGMENT), S_OK);
    DMUS_NOTIFICATION_PMSG* n = reinterpret_cast<DMUS_NOTIFICATION_PMSG*>(&engine);
    EXPECT_EQ(engine.performance->GetNotificationPMsg(&n), S_FALSE);
    EXPECT_EQ(n, nullptr);

    // The start is due at once.
    const auto state = engine.play(SongBuilder{}.note(0, 0, 60, 100, 768).length(1536).segment());
    EXPECT_EQ(win32::WaitForSingleObject(event, 0), win32::WAIT_OBJECT_0);
    win32::ResetEvent(event);

    // The end comes when the segment reaches its length, not when its last note ends.
    engine.advanceTo(ExactTime({{0, 500000}}, 1536) - 1);
    EXPECT_EQ(win32::WaitForSingleObject(event, 0), win32::WAIT_TIMEOUT);
    engine.advanceTo(ExactTime({{0, 500000}}, 1536));
    EXPECT_EQ(win32::WaitForSingleObject(event, 0), win32::WAIT_OBJECT_0);

    // Two are queued at one signal: each call takes one, with its time and its segment state.
    ASSERT_EQ(engine.performance->GetNotificationPMsg(&n), S_OK);
    EXPECT_EQ(n->dwNotificationOption, DMUS_NOTIFICATION_SEGSTART);
    EXPECT_EQ(n->mtTime, 0);
    EXPECT_EQ(n->punkUser, static_cast<IUnknown*>(state.get()));
    ASSERT_EQ(engine.performance->FreePMsg(n), S_OK);
    ASSERT_EQ(engine.performance->GetNotificationPMsg(&n), S_OK);
    EXPECT_EQ(n->dwNotificationOption, DMUS_NOTIFICATION_SEGEND);
    EXPECT_EQ(n->mtTime, 1536);
    EXPECT_EQ(n->rtTime, ExactTime({{0, 500000}}, 1536));
    ASSERT_EQ(engine.performance->FreePMsg(n), S_OK);
    EXPECT_EQ(engine.performance->GetNotificationPMsg(&n), S_FALSE);

    ASSERT_EQ(engine.performance->SetNotificationHandle(nullptr, 0), S_OK);
    win32::CloseHandle(event);
}

TEST(Transport, NoNotificationsUnlessAsked) {
    Engine engine;
    engine.play(SongBuilder{}.note(0, 0, 60, 100, 768).segment());
    engine.advanceTo(5 * kSecond);
    EXPECT_TRUE(engine.takeNotifications().empty());
    EXPECT_EQ(engine.performance->AddNotificationType(GUID_NOTIFICATION_PERFORMANCE), E_NOTIMPL);
}

TEST(Transport, BankSelectsAreCutOnlyWhenTheSegmentSaysSo) {
    for (const bool cut : {false, true}) {
        Engine engine;
        const auto tool = engine.addTool();
        const auto segment = SongBuilder{}.control(0, 0, 0, 8).control(0, 0, 32, 1).program(0, 0, 20)
                                 .control(0, 0, 7, 100).note(10, 0, 60, 100, 10).segment();
        if (cut) {
            ASSERT_EQ(segment->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, nullptr), S_OK);
        }
        engine.play(segment);
        engine.advanceTo(kSecond);
        std::vector<std::vector<BYTE>> controls;
        for (const Sent& s : engine.port->played()) {
            if ((s.status() & 0xF0) == 0xB0 || (s.status() & 0xF0) == 0xC0) controls.push_back(s.bytes);
        }
        std::vector<std::vector<BYTE>> want = {{0xC0, 20}, {0xB0, 7, 100}};
        if (!cut) {
            want.insert(want.begin(), {{0xB0, 0, 8}, {0xB0, 32, 1}});
        }
        EXPECT_EQ(controls, want) << (cut ? "cut" : "kept");
        std::size_t midiAtTool = 0;
        for (const Seen& s : tool->seen()) midiAtTool += s.type == DMUS_PMSGT_MIDI ? 1 : 0;
        EXPECT_EQ(midiAtTool, want.size());
    }
}

// ---- The tool graph.

TEST(Graph, EachToolSeesEachMessageOnceAndInOrder) {
    Engine engine;
    const auto first = engine.addTool();
    const auto second = engine.addTool();
    engine.play(LongNotes().control(100, 3, 10, 1).tempo(200, 400000).segment());
    engine.advanceTo(20 * kSecond);

    const auto a = first->seen();
    const auto b = second->seen();
    ASSERT_EQ(a.size(), b.size());
    // Four notes twice, one controller and the tempo change.
    EXPECT_EQ(a.size(), 4u * 2u + 1u + 1u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].type, b[i].type);
        EXPECT_EQ(a[i].mt, b[i].mt);
        EXPECT_EQ(a[i].noteFlags, b[i].noteFlags);
        EXPECT_EQ(a[i].address, b[i].address);  // the same message, passed on
        if (i > 0) {
            EXPECT_LE(a[i - 1].rt, a[i].rt);
        }
    }
}

TEST(Graph, AToolsMediaTypesAndPChannelsChooseWhatItSees) {
    Engine engine;
    DWORD channel = 1;
    const auto notesOnChannel1 = engine.addTool(DMUS_PMSGF_TOOL_ATTIME, {DMUS_PMSGT_NOTE}, &channel, 1);
    const auto everything = engine.addTool(DMUS_PMSGF_TOOL_ATTIME, {});
    ASSERT_EQ(engine.performance->AddNotificationType(GUID_NOTIFICATION_SEGMENT), S_OK);
    engine.play(LongNotes().control(100, 1, 10, 1).segment());
    engine.advanceTo(20 * kSecond);

    for (const Seen& s : notesOnChannel1->seen()) {
        EXPECT_EQ(s.type, DMUS_PMSGT_NOTE);
        EXPECT_EQ(s.pchannel, 1u);
    }
    EXPECT_EQ(notesOnChannel1->seen().size(), 2u);
    std::size_t notifications = 0;
    for (const Seen& s : everything->seen()) notifications += s.type == DMUS_PMSGT_NOTIFICATION ? 1 : 0;
    EXPECT_EQ(notifications, 2u);  // a tool that names no types sees all of them
    EXPECT_EQ(engine.takeNotifications().size(), 2u);
}

TEST(Graph, FreeDropsAMessageAndRequeuePassesItOn) {
    Engine engine;
    const auto dropper = engine.addTool(DMUS_PMSGF_TOOL_ATTIME, {DMUS_PMSGT_MIDI});
    const auto after = engine.addTool(DMUS_PMSGF_TOOL_ATTIME, {DMUS_PMSGT_MIDI, DMUS_PMSGT_NOTE});
    dropper->answer = DMUS_S_FREE;
    engine.play(SongBuilder{}.control(0, 0, 7, 100).note(0, 0, 60, 100, 10).segment());
    engine.advanceTo(kSecond);
    EXPECT_EQ(dropper->seen().size(), 1u);
    // The controller went no further; the note, which the first tool does not take, went on.
    for (const Seen& s : after->seen()) EXPECT_EQ(s.type, DMUS_PMSGT_NOTE);
    EXPECT_EQ(after->seen().size(), 2u);
    for (const Sent& s : engine.port->played()) EXPECT_NE(s.status() & 0xF0, 0xB0);
    EXPECT_EQ(engine.port->played().size(), 2u);
}

TEST(Graph, DeliveryTypesDecideWhenAToolIsCalled) {
    Engine engine;
    const auto immediate = engine.addTool(DMUS_PMSGF_TOOL_IMMEDIATE, {DMUS_PMSGT_NOTE});
    const auto queue = engine.addTool(DMUS_PMSGF_TOOL_QUEUE, {DMUS_PMSGT_NOTE});
    const auto atTime = engine.addTool(DMUS_PMSGF_TOOL_ATTIME, {DMUS_PMSGT_NOTE});
    engine.play(SongBuilder{}.note(1536, 0, 60, 100, 768).segment());  // at 1 s, ending at 1.5 s
    engine.advanceTo(3 * kSecond);

    const auto first = [](const Ref<RecordingTool>& tool) { return tool->seen().at(0); };
    EXPECT_EQ(first(atTime).clockAt, kSecond);
    EXPECT_EQ(first(queue).clockAt, kSecond - 100 * kMillisecond);
    EXPECT_LE(first(immediate).clockAt, first(queue).clockAt);  // as soon as the song's event is taken
    EXPECT_EQ(first(immediate).rt, kSecond);
    for (const auto* tool : {&immediate, &queue, &atTime}) EXPECT_EQ((*tool)->seen().size(), 2u);
    // The port is sent the note at its due time whatever the tools' delivery.
    ASSERT_EQ(engine.port->played().size(), 2u);
    EXPECT_EQ(engine.port->played()[0].clockAt, kSecond);
}

// ---- Messages from the program.

TEST(Messages, AnImmediateSystemExclusiveGoesOutAtOnce) {
    Engine engine;
    const BYTE gmOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    engine.advanceTo(123 * kMillisecond);
    DMUS_PMSG* raw = nullptr;
    ASSERT_EQ(engine.performance->AllocPMsg(sizeof(DMUS_SYSEX_PMSG) + sizeof(gmOn), &raw), S_OK);
    auto* sysex = static_cast<DMUS_SYSEX_PMSG*>(raw);
    sysex->dwType = DMUS_PMSGT_SYSEX;
    sysex->dwLen = sizeof(gmOn);
    std::memcpy(reinterpret_cast<BYTE*>(sysex) + SysexDataOffset(), gmOn, sizeof(gmOn));
    ASSERT_EQ(engine.performance->GetTime(nullptr, &sysex->mtTime), S_OK);
    sysex->dwFlags = DMUS_PMSGF_MUSICTIME | DMUS_PMSGF_TOOL_IMMEDIATE;
    ASSERT_EQ(engine.performance->SendPMsg(raw), S_OK);
    // Without advancing the clock.
    const auto sent = engine.port->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, std::vector<BYTE>(std::begin(gmOn), std::end(gmOn)));
    EXPECT_EQ(sent[0].clockAt, 123 * kMillisecond);
    // Accepted, it belongs to the performance.
    EXPECT_EQ(engine.performance->FreePMsg(raw), E_INVALIDARG);
}

// The queue orders by due time and, at one time, by the order the messages were sent: a few thousand in
// shuffled order, most of them sharing a time with others, come out so.
TEST(Messages, TheQueueKeepsTimeOrderAndSendingOrderAtOneTime) {
    Engine engine;
    std::mt19937 random(7);
    struct Want {
        REFERENCE_TIME at;
        int sent;
    };
    std::vector<Want> want;
    for (int i = 0; i < 3000; ++i) {
        const REFERENCE_TIME at = kSecond + static_cast<REFERENCE_TIME>(random() % 40) * kMillisecond;
        DMUS_PMSG* msg = nullptr;
        ASSERT_EQ(engine.performance->AllocPMsg(sizeof(DMUS_MIDI_PMSG), &msg), S_OK);
        auto* m = static_cast<DMUS_MIDI_PMSG*>(msg);
        m->dwType = DMUS_PMSGT_MIDI;
        m->dwFlags = DMUS_PMSGF_REFTIME | DMUS_PMSGF_TOOL_ATTIME;
        m->rtTime = at;
        m->bStatus = 0xB0;
        m->bByte1 = static_cast<BYTE>(i >> 7);  // the sending order, in the two data bytes
        m->bByte2 = static_cast<BYTE>(i & 0x7F);
        ASSERT_EQ(engine.performance->SendPMsg(msg), S_OK);
        want.push_back({at, i});
        if (i % 500 == 499) engine.advanceTo(kSecond / 2 + i);  // the queue is worked between batches
    }
    std::stable_sort(want.begin(), want.end(), [](const Want& a, const Want& b) { return a.at < b.at; });
    engine.advanceTo(2 * kSecond);
    const auto sent = engine.port->played();
    ASSERT_EQ(sent.size(), want.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(sent[i].due, want[i].at) << i;
        ASSERT_EQ(sent[i].bytes[1] << 7 | sent[i].bytes[2], want[i].sent) << i;
    }
}

TEST(Messages, ARefusedMessageStaysTheCallers) {
    Engine engine;
    DMUS_PMSG* msg = nullptr;
    ASSERT_EQ(engine.performance->AllocPMsg(sizeof(DMUS_MIDI_PMSG), &msg), S_OK);
    EXPECT_EQ(msg->dwSize, sizeof(DMUS_MIDI_PMSG));
    msg->dwType = DMUS_PMSGT_MIDI;
    msg->dwFlags = DMUS_PMSGF_TOOL_ATTIME;  // no time given
    EXPECT_EQ(engine.performance->SendPMsg(msg), E_INVALIDARG);
    EXPECT_EQ(engine.performance->FreePMsg(msg), S_OK);
    EXPECT_EQ(engine.performance->FreePMsg(msg), E_INVALIDARG);  // not twice

    // System-exclusive data longer than the message's room is refused, not read past its end.
    ASSERT_EQ(engine.performance->AllocPMsg(sizeof(DMUS_SYSEX_PMSG), &msg), S_OK);
    msg->dwType = DMUS_PMSGT_SYSEX;
    msg->dwFlags = DMUS_PMSGF_REFTIME;
    static_cast<DMUS_SYSEX_PMSG*>(msg)->dwLen = 100000;
    EXPECT_EQ(engine.performance->SendPMsg(msg), E_INVALIDARG);
    EXPECT_EQ(engine.performance->FreePMsg(msg), S_OK);

    DMUS_PMSG notOurs{};
    EXPECT_EQ(engine.performance->FreePMsg(&notOurs), E_INVALIDARG);
    EXPECT_EQ(engine.performance->SendPMsg(&notOurs), E_INVALIDARG);
    EXPECT_EQ(engine.performance->AllocPMsg(4, &msg), E_INVALIDARG);
    EXPECT_EQ(engine.performance->FreePMsg(nullptr), E_POINTER);
}

TEST(Messages, ANoteSentByTheProgramPlaysAndEnds) {
    Engine engine;
    const auto tool = engine.addTool();
    DMUS_PMSG* msg = nullptr;
    ASSERT_EQ(engine.performance->AllocPMsg(sizeof(DMUS_NOTE_PMSG), &msg), S_OK);
    auto* note = static_cast<DMUS_NOTE_PMSG*>(msg);
    note->dwType = DMUS_PMSGT_NOTE;
    note->dwPChannel = 9;
    note->rtTime = 2 * kSecond;
    note->dwFlags = DMUS_PMSGF_REFTIME;
    note->bMidiValue = 36;
    note->bVelocity = 127;
    note->mtDuration = 768;
    note->bFlags = DMUS_NOTEF_NOTEON;
    ASSERT_EQ(engine.performance->SendPMsg(msg), S_OK);
    engine.advanceTo(5 * kSecond);
    const auto sent = engine.port->played();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0x99, 36, 127}));
    EXPECT_EQ(sent[0].clockAt, 2 * kSecond);
    EXPECT_EQ(sent[1].bytes, (std::vector<BYTE>{0x89, 36, 0x40}));
    EXPECT_EQ(sent[1].clockAt, 2 * kSecond + 5'000'000);
    EXPECT_EQ(tool->seen().size(), 2u);
    EXPECT_EQ(tool->seen()[0].mt, 3072);  // the music time was worked out from the reference time
}

TEST(Messages, AFullPoolRefusesAndTheSongWaitsWithoutLosingAnything) {
    constexpr std::size_t kPool = 64;
    Engine engine(kPool);
    // More notes sounding at once than the pool has messages for.
    SongBuilder song;
    for (int i = 0; i < 200; ++i) song.note(i, i % 16, 20 + i % 100, 100, 2000 - i);
    engine.play(song.segment());
    engine.advanceTo(20 * kSecond);
    std::size_t ons = 0;
    std::size_t offs = 0;
    for (const Sent& s : engine.port->played()) {
        ons += (s.status() & 0xF0) == 0x90 ? 1 : 0;
        offs += (s.status() & 0xF0) == 0x80 ? 1 : 0;
    }
    EXPECT_EQ(ons, 200u);
    EXPECT_EQ(offs, 200u);

    // Everything came back: the pool gives out its whole capacity again, then refuses.
    std::vector<DMUS_PMSG*> taken;
    DMUS_PMSG* msg = nullptr;
    HRESULT hr = S_OK;
    while ((hr = engine.performance->AllocPMsg(sizeof(DMUS_MIDI_PMSG), &msg)) == S_OK) taken.push_back(msg);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(msg, nullptr);
    EXPECT_EQ(taken.size(), kPool);
    for (DMUS_PMSG* m : taken) EXPECT_EQ(engine.performance->FreePMsg(m), S_OK);
}

// Long messages come from classes made when first asked for, a few messages each: the program gets
// them up to the class's slots, then a refusal, and checks still hold on them.
TEST(Messages, LongMessagesComeFromAFewSlotsMadeWhenFirstAskedFor) {
    Engine engine;
    const ULONG size = static_cast<ULONG>(SysexDataOffset() + 200'000);
    std::vector<DMUS_PMSG*> taken;
    DMUS_PMSG* msg = nullptr;
    HRESULT hr = S_OK;
    while (taken.size() < 100 && (hr = engine.performance->AllocPMsg(size, &msg)) == S_OK) taken.push_back(msg);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(taken.size(), MessagePool::kLargeSlots);
    for (DMUS_PMSG* m : taken) EXPECT_EQ(m->dwSize, size);

    // Filled to its end, sent, played whole.
    auto* s = static_cast<DMUS_SYSEX_PMSG*>(taken.back());
    s->dwType = DMUS_PMSGT_SYSEX;
    s->dwFlags = DMUS_PMSGF_REFTIME | DMUS_PMSGF_TOOL_IMMEDIATE;
    s->dwLen = 200'000;
    auto* data = reinterpret_cast<BYTE*>(s) + SysexDataOffset();
    std::fill(data, data + s->dwLen, BYTE{0x22});
    data[0] = 0xF0;
    data[s->dwLen - 1] = 0xF7;
    ASSERT_EQ(engine.performance->SendPMsg(s), S_OK);
    taken.pop_back();
    engine.advanceTo(kSecond);
    ASSERT_EQ(engine.port->played().size(), 1u);
    EXPECT_EQ(engine.port->played()[0].bytes.size(), 200'000u);
    // The played message's slot is free again.
    ASSERT_EQ(engine.performance->AllocPMsg(size, &msg), S_OK);
    taken.push_back(msg);

    DMUS_PMSG* inside = reinterpret_cast<DMUS_PMSG*>(reinterpret_cast<BYTE*>(taken[0]) + 64);
    EXPECT_EQ(engine.performance->FreePMsg(inside), E_INVALIDARG);
    for (DMUS_PMSG* m : taken) EXPECT_EQ(engine.performance->FreePMsg(m), S_OK);
    EXPECT_EQ(engine.performance->FreePMsg(taken[0]), E_INVALIDARG);  // not twice
    EXPECT_EQ(engine.performance->AllocPMsg(static_cast<ULONG>(MessagePool::kMaxMessageSize + 1), &msg), E_OUTOFMEMORY);
}

// An exclusive longer than any message is left out; the song plays on past it and ends.
TEST(Messages, AnExclusiveLongerThanAnyMessageIsLeftOutAndTheSongPlaysOn) {
    Engine engine;
    std::vector<std::uint8_t> huge(MessagePool::kMaxMessageSize + 1, 0x33);
    huge.front() = 0xF0;
    huge.back() = 0xF7;
    SongBuilder song;
    song.note(0, 0, 60, 100, 10).sysex(100, huge).sysex(200, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}).note(300, 0, 62, 100, 10);
    engine.play(song.segment());
    engine.advanceTo(5 * kSecond);
    std::vector<std::size_t> lengths;
    for (const Sent& sent : engine.port->played()) lengths.push_back(sent.bytes.size());
    EXPECT_EQ(lengths, (std::vector<std::size_t>{3, 3, 6, 3, 3}));
}

}  // namespace
}  // namespace perftest
