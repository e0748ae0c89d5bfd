// Loading a list file of 10,000 entries into the playlist window, and saving such a playlist.
// Target: a load under 1 s. Runs offscreen unless a platform is chosen:
//   playlist_bench --benchmark_filter=Load

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QTreeWidget>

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

namespace {

namespace fs = std::filesystem;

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
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        std::vector<std::string> songs;
        for (int i = 0; i < 16; ++i) {
            const fs::path song = dir / ("曲 " + std::to_string(i) + ".mid");
            std::ofstream(song, std::ios::binary) << "MThd";
            songs.push_back(song.string());
        }
        for (int i = 0; i < EntryCount; ++i) {
            std::string title = "\x83\x5e\x83\x43\x83\x67\x83\x8b No." + std::to_string(i) + " Song title text";
            entries.push_back({songs[static_cast<std::size_t>(i) % songs.size()], title});
        }
        listPath = (dir / "list.txt").string();
        listfile::WriteFileReplacing(listPath, listfile::ListFileBytes(entries));
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

void LoadIntoWindow(benchmark::State& state, bool shown) {
    IdleHost host;
    TForm3 form(host);
    if (shown) form.show();
    for (auto _ : state) {
        form.LoadListFile(Files().listPath);  // the ticked check box clears the previous load first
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

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr || *std::getenv("QT_QPA_PLATFORM") == '\0') {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    vcl::Application::Initialize();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
