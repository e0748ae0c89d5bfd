// Loading a list file of 10,000 entries into the playlist window, and saving such a playlist; the
// "Length" column of 10,000 different songs filling in the background.
// Targets: a load under 1 s, also while the lengths are read; the window responsive while they arrive
// (max_stall_ms: the longest the event loop was kept from a 5 ms timer). Runs offscreen unless a platform
// is chosen:
//   playlist_bench --benchmark_filter=Load

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/vcl/Application.h"
#include "playlist/ListFile.h"
#include "playlist/PlaylistEntry.h"
#include "playlist/PlaylistHost.h"
#include "playlist/TForm3.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/SmfBuilder.h"

namespace {

namespace fs = std::filesystem;

// Times a playlist form loading one shared list file, hidden and shown, and saving its rows
// through the save button's handler. The songs and the list are built once, on first use, and
// shared by the benchmarks. A host that does nothing and a queue of prepared dialog answers stand
// in for the rest of the player and the user. main creates the Qt application before any benchmark
// runs, because the forms need it.
constexpr int EntryCount = 10000;

class IdleHost final : public PlaylistHost {
public:
    [[nodiscard]] PlaylistModel& Playlist() override { return playlist; }
    void PlayListItem(EntryId, int) override {}
    void ActivateMainWindow() override {}
    [[nodiscard]] std::string RecentListPath() const override { return {}; }
    [[nodiscard]] std::string LastTitle() const override { return {}; }
    PlaylistModel playlist;
};

// A folder with a few songs and a list of EntryCount entries naming them in turn, with Shift-JIS titles
// of typical length; removed at exit.
struct Fixture {
    fs::path dir;
    std::string listPath;
    std::vector<listfile::ListEntry> entries;

    Fixture() {
        std::random_device random;
        dir = fs::temp_directory_path() / ("quorvane-playlist-bench-" + std::to_string(random()));
        fs::create_directories(dir / "config");
        // From here on, code in this process that honours XDG_CONFIG_HOME works inside the
        // temporary folder, which goes away with the fixture.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        std::vector<std::string> songs;
        for (int i = 0; i < 16; ++i) {
            const fs::path song = dir / ("曲 " + std::to_string(i) + ".mid");
            // Only the four-byte chunk tag is written, so these files exist but hold no music;
            // IdleHost ignores requests to play them.
            std::ofstream(song, std::ios::binary) << "MThd";
            songs.push_back(song.string());
        }
        for (int i = 0; i < EntryCount; ++i) {
            // The space after the last escape also ends it: a hex digit there would be read as
            // part of the escape.
            std::string title = "\x83\x5e\x83\x43\x83\x67\x83\x8b No." + std::to_string(i) + " Song title text";
            // Entry i names song i % 16, so entries 0, 16 and 32 share a file and each song
            // appears 625 times.
            entries.push_back({songs[static_cast<std::size_t>(i) % songs.size()], title});
        }
        listPath = (dir / "list.txt").string();
        listfile::WriteFileReplacing(listPath, listfile::ListFileBytes(entries));
    }
    ~Fixture() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

// EntryCount different songs of a few notes each (one to a hundred seconds long) and a list naming each
// once; removed at exit.
struct SongsFixture {
    fs::path dir;
    std::string listPath;

    SongsFixture() {
        std::random_device random;
        dir = fs::temp_directory_path() / ("quorvane-length-bench-" + std::to_string(random()));
        fs::create_directories(dir);
        std::vector<listfile::ListEntry> entries;
        for (int i = 0; i < EntryCount; ++i) {
            const int quarters = 2 + i % 200;
            const auto bytes = testsupport::SmfBuilder{}.format(0).division(480).track([&](testsupport::TrackBuilder& t) {
                t.meta(0, 0x03, "Song " + std::to_string(i)).tempo(0, 500000);
                for (int n = 0; n < 8; ++n) t.noteOn(0, 0, 60 + n, 100).noteOff(static_cast<std::uint32_t>(quarters * 480 / 8), 0, 60 + n);
                t.endOfTrack();
            }).bytes();
            const fs::path song = dir / ("song" + std::to_string(i) + ".mid");
            std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
            entries.push_back({song.string(), "Song " + std::to_string(i)});
        }
        listPath = (dir / "list.txt").string();
        listfile::WriteFileReplacing(listPath, listfile::ListFileBytes(entries));
    }
    ~SongsFixture() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

SongsFixture& Songs() {
    static SongsFixture fixture;
    return fixture;
}

int LengthsShown(const PlaylistModel& playlist) {
    int known = 0;
    for (int i = 0; i < playlist.Count(); ++i) known += playlist.At(i).length ? 1 : 0;
    return known;
}

// The load of a list of different songs, whose lengths begin to be read as the entries arrive.
void BM_LoadListFileOfSongs(benchmark::State& state) {
    (void)Songs();
    for (auto _ : state) {
        IdleHost host;
        TForm3 form(host);
        form.show();
        QElapsedTimer load;
        load.start();
        form.LoadListFile(Songs().listPath);
        state.SetIterationTime(static_cast<double>(load.nsecsElapsed()) / 1e9);
        if (form.FileList->topLevelItemCount() != EntryCount) state.SkipWithError("entries missing");
    }
    state.SetItemsProcessed(state.iterations() * EntryCount);
}

// From the start of the load until every length is shown, and the longest the event loop was kept
// waiting meanwhile.
void BM_LengthsArrive(benchmark::State& state) {
    (void)Songs();
    qint64 worstStall = 0;
    for (auto _ : state) {
        IdleHost host;
        TForm3 form(host);
        form.show();
        QElapsedTimer sinceTick;
        qint64 stall = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { stall = std::max(stall, sinceTick.restart()); });
        tick.start(5);
        sinceTick.start();
        QElapsedTimer total;
        total.start();
        form.LoadListFile(Songs().listPath);
        while (LengthsShown(host.playlist) < EntryCount && total.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        tick.stop();
        state.SetIterationTime(static_cast<double>(total.nsecsElapsed()) / 1e9);
        worstStall = std::max(worstStall, stall);
        if (LengthsShown(host.playlist) != EntryCount) state.SkipWithError("lengths missing");
    }
    state.counters["max_stall_ms"] = static_cast<double>(worstStall);
    state.SetItemsProcessed(state.iterations() * EntryCount);
}

void LoadIntoWindow(benchmark::State& state, bool shown) {
    IdleHost host;
    TForm3 form(host);
    if (shown) form.show();
    for (auto _ : state) {
        form.LoadListFile(Files().listPath);  // the ticked check box clears the previous load first
        // The exact count also catches rows left from the previous pass: a second load that only
        // appended would give 20,000.
        if (form.FileList->topLevelItemCount() != EntryCount) state.SkipWithError("entries missing");
    }
    state.SetItemsProcessed(state.iterations() * EntryCount);
}

void BM_LoadListFileHidden(benchmark::State& state) { LoadIntoWindow(state, false); }
void BM_LoadListFileShown(benchmark::State& state) { LoadIntoWindow(state, true); }

void BM_SaveList(benchmark::State& state) {
    IdleHost host;
    TForm3 form(host);
    form.show();
    for (const auto& e : Files().entries) host.Playlist().Append(e.title, e.path);
    testsupport::FakeDialogs dialogs;
    const std::string target = (Files().dir / "saved.txt").string();
    for (auto _ : state) {
        dialogs.saveAnswers.push_back(target);
        form.SaveButtonClick();
        dialogs.calls.clear();
    }
    state.SetItemsProcessed(state.iterations() * EntryCount);
}

BENCHMARK(BM_LoadListFileHidden)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadListFileShown)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SaveList)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadListFileOfSongs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_LengthsArrive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // An empty value counts as unset. This must come before QApplication is constructed, which is
    // when Qt picks its platform.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr || *std::getenv("QT_QPA_PLATFORM") == '\0') {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    vcl::Application::Initialize();
    // QApplication has already taken its own options out of argv and this call takes the benchmark
    // ones, so whatever remains is unknown and ends the run with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
