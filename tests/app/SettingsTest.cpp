// The settings the main window reads when it is created and writes when it closes, against a settings
// folder of the test's own.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app/AppTestSupport.h"

namespace {

using apptest::WindowTest;

// Checks the main window's settings in both directions: MakeWindow reads the file that a test
// prepared, closing the window writes it, and config.stored gives back the raw text. The order
// matters, because values or damage must be in place before the window is created, and stored text
// is compared only after close(). SettingsRead runs one table row per stored text, while the plain
// tests cover the first start, the exit, a write that fails and a file that cannot be read. The
// last test builds the form by hand to choose the converter library first.
class Settings : public WindowTest {};

TEST_F(Settings, FirstStartUsesTheDefaultsAndExitWritesSevenValues) {
    // The defaults are only proven if no file is there to supply them.
    ASSERT_FALSE(QFile::exists(config.iniPath()));
    MakeWindow();
    EXPECT_TRUE(form->LSBMSBcut1->isChecked());
    EXPECT_TRUE(form->K7->isChecked());
    EXPECT_TRUE(form->K3->isChecked());
    EXPECT_TRUE(form->K10->isChecked());
    EXPECT_TRUE(form->K14->isChecked());
    EXPECT_FALSE(form->K1->isChecked());
    EXPECT_FALSE(form->K5->isChecked());
    EXPECT_EQ(form->Timer1->interval(), 50);
    EXPECT_EQ(form->RecentListPath(), "");
    EXPECT_EQ(form->LastTitle(), "NOTITLE");
    EXPECT_TRUE(dialogs.callsOf("ShowError").empty());

    form->close();
    ASSERT_TRUE(QFile::exists(config.iniPath())) << "the key is created";
    EXPECT_EQ(config.stored("MSMB"), "1");
    EXPECT_EQ(config.stored("clBar"), "1");
    EXPECT_EQ(config.stored("channelBars"), "1");
    EXPECT_EQ(config.stored("channelColor"), "0");
    EXPECT_EQ(config.stored("TimeColor"), "0");
    EXPECT_EQ(config.stored("LASTTITLE"), "NOTITLE");
    EXPECT_EQ(config.stored("PlayerMode"), "0");
    // RecentLists is not among the values written here; the marker stands for an absent entry.
    EXPECT_EQ(config.stored("RecentLists"), "<missing>");
}

// One row of the table. The name becomes part of the test's name, so it may hold only letters,
// digits and underscores; values goes into the file as it stands, so a row can hold malformed
// text; check runs once the window exists.
struct ReadCase {
    const char* name;
    std::string values;  // the settings file's lines
    std::function<void(TForm1&, testsupport::FakeDialogs&)> check;
};

// GoogleTest finds this by argument lookup and prints the row's name; without it a failure would
// show the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class SettingsRead : public WindowTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsRead, AppliesTheStoredValue) {
    config.writeValues(GetParam().values);
    MakeWindow();
    GetParam().check(*form, dialogs);
}

INSTANTIATE_TEST_SUITE_P(
    FormCreate, SettingsRead,
    ::testing::Values(
        ReadCase{"BarsOnlyRedrawsEvery100ms", "channelBars=2",
                 [](TForm1& f, auto&) {
                     EXPECT_TRUE(f.K9->isChecked());
                     EXPECT_FALSE(f.K3->isChecked());
                     // Bars only is the one mode here with the slower pace; the others tick every
                     // 50 ms.
                     EXPECT_EQ(f.Timer1->interval(), 100);
                 }},
        ReadCase{"LinesOnly", "channelBars=3",
                 [](TForm1& f, auto&) {
                     EXPECT_TRUE(f.K4->isChecked());
                     EXPECT_EQ(f.Timer1->interval(), 50);
                 }},
        ReadCase{"UnknownChannelBarsIsNormal", "channelBars=7",
                 [](TForm1& f, auto&) {
                     // A number outside the known codes falls back to the normal mode instead of
                     // leaving every item unticked.
                     EXPECT_TRUE(f.K3->isChecked());
                     EXPECT_EQ(f.Timer1->interval(), 50);
                 }},
        ReadCase{"ChannelColorFiveIsTheFirstColour", "channelColor=5",
                 [](TForm1& f, auto&) {
                     EXPECT_TRUE(f.K14->isChecked());
                     EXPECT_EQ(f.ChannelColorBase(), 0);
                 }},
        ReadCase{"ChannelColorTenInHexadecimal", "channelColor=0xA",
                 [](TForm1& f, auto&) {
                     EXPECT_TRUE(f.K15->isChecked());
                     EXPECT_FALSE(f.K14->isChecked());
                     // 0xA is read as 10, the same code that the exit writes for K15.
                     EXPECT_EQ(f.ChannelColorBase(), 10);
                 }},
        ReadCase{"SecondTimeColour", "TimeColor=1",
                 [](TForm1& f, auto&) {
                     EXPECT_TRUE(f.K11->isChecked());
                     EXPECT_EQ(f.TimeColorRow(), 1);
                 }},
        ReadCase{"NotANumberGivesTheDefault", "TimeColor=one\nchannelBars=2x",
                 [](TForm1& f, auto&) {
                     EXPECT_TRUE(f.K10->isChecked());
                     // The whole text must be a number: 2x is not read as 2, which would tick K9.
                     EXPECT_TRUE(f.K3->isChecked());
                 }},
        ReadCase{"OptionsOff", "MSMB=0\nclBar=0",
                 [](TForm1& f, auto&) {
                     EXPECT_FALSE(f.LSBMSBcut1->isChecked());
                     EXPECT_FALSE(f.K7->isChecked());
                 }},
        ReadCase{"SingleRepeatIsInForce", "PlayerMode=1",
                 [](TForm1& f, auto&) {
                     EXPECT_TRUE(f.K1->isChecked());
                     EXPECT_FALSE(f.K5->isChecked());
                     // The player's flag is read under its lock, which is held until the lambda
                     // returns.
                     const win32::CriticalSectionLock lock(f.Player->Lock);
                     EXPECT_TRUE(f.Player->SingleRepeat);
                 }},
        ReadCase{"MultiRepeat", "PlayerMode=2",
                 [](TForm1& f, auto&) {
                     EXPECT_FALSE(f.K1->isChecked());
                     EXPECT_TRUE(f.K5->isChecked());
                     const win32::CriticalSectionLock lock(f.Player->Lock);
                     EXPECT_FALSE(f.Player->SingleRepeat);
                 }},
        ReadCase{"DeletedListFileRestoresNothing", "RecentLists=/nonexistent/quorvane/list.txt\nLASTTITLE=Song",
                 [](TForm1& f, auto&) {
                     // A path whose file is gone is dropped, yet the title beside it is still
                     // restored.
                     EXPECT_EQ(f.RecentListPath(), "");
                     EXPECT_EQ(f.LastTitle(), "Song");
                 }},
        // channelColor holds a list, a value that is not a string: reading stops there. What was read
        // before counts; everything from it on keeps its default, and start-up goes on.
        ReadCase{"UnreadableValueStopsTheReading",
                 "MSMB=0\nchannelBars=2\nchannelColor=10, 10\nTimeColor=1\nLASTTITLE=Kept?\nPlayerMode=1",
                 [](TForm1& f, testsupport::FakeDialogs& d) {
                     EXPECT_FALSE(f.LSBMSBcut1->isChecked());
                     EXPECT_TRUE(f.K9->isChecked());
                     EXPECT_EQ(f.Timer1->interval(), 100);
                     EXPECT_TRUE(f.K14->isChecked());
                     // TimeColor=1 would tick K11, but it comes after the unreadable value, so the
                     // default K10 stays. The same goes for PlayerMode and LASTTITLE below.
                     EXPECT_TRUE(f.K10->isChecked());
                     EXPECT_FALSE(f.K1->isChecked());
                     EXPECT_EQ(f.LastTitle(), "NOTITLE");
                     EXPECT_EQ(f.StatusText(), QStringLiteral("Player Initialized...OK"));
                     // Has to be an ASSERT: with no recorded call the index below would read past
                     // the end.
                     ASSERT_EQ(d.callsOf("ShowError").size(), 1u);
                     EXPECT_NE(d.callsOf("ShowError")[0].text.find("channelColor"), std::string::npos);
                 }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Settings, AnExistingListFileIsRestored) {
    // An empty file is enough, as only its existence is tested.
    const std::string listPath = apptest::WriteFile(songs, "list.txt", "");
    config.writeValues("RecentLists=" + listPath);
    MakeWindow();
    EXPECT_EQ(form->RecentListPath(), listPath);
}

TEST_F(Settings, ExitWritesTheTicksAsCodesAndTheSelectedTitle) {
    MakeWindow();
    form->K4->trigger();
    form->K15->trigger();
    form->K11->trigger();
    form->K5->trigger();
    // This item and K7 start ticked, so triggering them switches them off and 0 is stored.
    form->LSBMSBcut1->trigger();
    form->K7->trigger();
    AddSongs({"First", "Second", "Third"});
    // Selected in reverse order on purpose: if the order of selection counted, Third would be
    // stored instead of Second.
    list()->topLevelItem(2)->setSelected(true);
    list()->topLevelItem(1)->setSelected(true);
    form->close();
    EXPECT_EQ(config.stored("MSMB"), "0");
    EXPECT_EQ(config.stored("clBar"), "0");
    EXPECT_EQ(config.stored("channelBars"), "3");
    EXPECT_EQ(config.stored("channelColor"), "10");
    EXPECT_EQ(config.stored("TimeColor"), "1");
    EXPECT_EQ(config.stored("LASTTITLE"), "Second") << "the first selected entry in list order";
    EXPECT_EQ(config.stored("PlayerMode"), "2");
}

TEST_F(Settings, ExitWithSingleRepeatAndBarsOnly) {
    MakeWindow();
    form->K9->trigger();
    form->K1->trigger();
    form->close();
    EXPECT_EQ(config.stored("channelBars"), "2");
    EXPECT_EQ(config.stored("PlayerMode"), "1");
}

TEST_F(Settings, AFailingWriteIsShownOnceAndClosingGoesOn) {
    MakeWindow();
    // The maker's key cannot be created: a file is in its place (reading made the folder; it goes).
    ASSERT_TRUE(QDir(config.folder() + QStringLiteral("/Veltmarhaus")).removeRecursively());
    // A plain file with the folder's name makes it impossible to create the folder again. Opening
    // it for writing creates it, and it may stay empty.
    QFile blocker(config.folder() + QStringLiteral("/Veltmarhaus"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(form->close());
    // The shutdown must run to its end in spite of the error, up to releasing the player.
    EXPECT_FALSE(form->Player);
    // One message for the whole failed write, not one for each value.
    EXPECT_EQ(dialogs.callsOf("ShowError").size(), 1u);
}

// A settings file of binary garbage used to fail every write at every exit. Now the user is told once,
// at start-up, that it was kept beside; the exit writes the seven values into a fresh file, and the
// next run says nothing.
TEST_F(Settings, ABrokenFileIsToldOnceAndReplacedByAFreshOne) {
    // QFile does not create missing folders, and no window has run yet to make this one.
    QDir().mkpath(config.folder() + QStringLiteral("/Veltmarhaus"));
    {
        // The inner scope closes the file, so all bytes are on disk before the window reads it.
        QFile file(config.iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray garbage;
        // 53 is odd, so any 256 steps in a row give every byte value once: 7, 60, 113, 166, 219,
        // then 272 & 0xFF = 16. The content is the same on every run and includes zero bytes and
        // line breaks.
        for (int i = 0; i < 2000; ++i) garbage.append(static_cast<char>((i * 53 + 7) & 0xFF));
        file.write(garbage);
    }
    MakeWindow();
    ASSERT_EQ(dialogs.callsOf("MessageDlg").size(), 1u);
    const std::string notice = dialogs.callsOf("MessageDlg")[0].text;
    EXPECT_NE(notice.find(config.iniPath().toStdString()), std::string::npos) << notice;
    EXPECT_NE(notice.find(".broken-"), std::string::npos) << notice;
    EXPECT_TRUE(form->LSBMSBcut1->isChecked()) << "the defaults";

    // Moves one setting off its default, so that the next run can show it really read the fresh
    // file.
    form->K9->trigger();
    form->close();
    // The streamed text is evaluated only when the check fails, so the index is not used on an
    // empty list.
    EXPECT_TRUE(dialogs.callsOf("ShowError").empty()) << dialogs.callsOf("ShowError")[0].text;
    EXPECT_EQ(dialogs.callsOf("MessageDlg").size(), 1u) << "told once";
    EXPECT_EQ(config.stored("MSMB"), "1");
    EXPECT_EQ(config.stored("channelBars"), "2");
    EXPECT_EQ(config.stored("PlayerMode"), "0");
    EXPECT_EQ(QDir(config.folder() + QStringLiteral("/Veltmarhaus")).entryList({QStringLiteral("Quorvane.ini.broken-*")}).size(), 1);

    // The next run.
    form3.reset();
    form.reset();
    // Drops the first run's notice, so the checks below count the second run alone.
    dialogs.calls.clear();
    MakeWindow();
    EXPECT_TRUE(form->K9->isChecked());
    form->close();
    EXPECT_TRUE(dialogs.callsOf("MessageDlg").empty());
    EXPECT_TRUE(dialogs.callsOf("ShowError").empty());
}

TEST_F(Settings, OpenDialogOffersRcpFilesOnlyWhenTheConverterLoads) {
    // ConverterLibrary has to be set between construction and FormCreate, so MakeWindow is not
    // used here.
    form = std::make_unique<TForm1>();
    form->ConverterLibrary = "libquorvane-no-such-converter.so";
    form->FormCreate();
    // The filter is pairs of description and patterns split by bars: two pairs without the
    // converter, and a third for RCP when it loads.
    EXPECT_EQ(form->OpenDialog1->filter, "MIDI File (*mid,*rmi)|*.mid;*.rmi|リストファイル|*.txt");
    EXPECT_EQ(form->OpenDialog1->filterIndex, 1);
    EXPECT_TRUE(form->OpenDialog1->hideReadOnly);
    EXPECT_TRUE(form->OpenDialog1->fileMustExist);
    // Destroys the first window now; the assignment below would otherwise build the second while
    // the first still exists.
    form.reset();

    form = std::make_unique<TForm1>();
    form->ConverterLibrary = APP_TEST_CONVERTER;
    form->FormCreate();
    EXPECT_EQ(form->OpenDialog1->filter,
              "MIDI File (*mid,*rmi)|*.mid;*.rmi|リストファイル|*.txt|RCPファイル|*.rcp;*.r36;*.g36;*.g18");
}

}  // namespace
