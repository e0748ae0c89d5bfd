// Where the windows were: kept at exit in settings values of their own and restored at start-up as the
// program does it, and the values' parsing.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QTreeWidget>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/WindowState.h"
#include "tests/app/AppTestSupport.h"

namespace {

using apptest::WindowTest;

class WindowPlaces : public WindowTest {
protected:
    // The program's start-up: the main window placed, then the playlist window restored.
    void Restart() {
        if (form) form->Form3 = nullptr;
        form3.reset();
        form.reset();
        MakeWindow();
        const WindowState state = ReadWindowState();
        placed = RestoreMainWindowPlace(*form, state);
        RestoreListWindow(*form3, state);
    }
    bool placed = false;
};

TEST_F(WindowPlaces, BothWindowsTheListsColumnsAndItsBoxComeBackAfterARestart) {
    MakeWindow();
    form->move(130, 90);
    form3->show();
    form3->move(300, 200);
    form3->FileList->header()->resizeSection(0, 123);
    form3->CheckBox->setChecked(false);
    form->close();
    EXPECT_EQ(config.stored("MainWindowPosition"), "130,90");
    EXPECT_EQ(config.stored("ListWindowGeometry"), "300,200,489,422");
    EXPECT_EQ(config.stored("ListWindowVisible"), "1");
    EXPECT_EQ(config.stored("ListColumnWidths").substr(0, 4), "123,");
    EXPECT_EQ(config.stored("ClearOnLoad"), "0");
    // The seven values are written as before, beside these.
    EXPECT_EQ(config.stored("MSMB"), "1");
    EXPECT_EQ(config.stored("LASTTITLE"), "NOTITLE");

    Restart();
    EXPECT_TRUE(placed);
    EXPECT_EQ(form->pos(), QPoint(130, 90));
    EXPECT_TRUE(form3->isVisible());
    EXPECT_EQ(form3->pos(), QPoint(300, 200));
    EXPECT_EQ(form3->size(), QSize(489, 422));
    EXPECT_EQ(form3->FileList->header()->sectionSize(0), 123);
    EXPECT_FALSE(form3->CheckBox->isChecked());

    // Hidden at exit: hidden after the next start, the box ticked again as it was then.
    form3->hide();
    form3->CheckBox->setChecked(true);
    form->close();
    EXPECT_EQ(config.stored("ListWindowVisible"), "0");
    Restart();
    EXPECT_FALSE(form3->isVisible());
    EXPECT_TRUE(form3->CheckBox->isChecked());
}

struct BadPlaceCase {
    const char* name;
    std::string values;
};

void PrintTo(const BadPlaceCase& c, std::ostream* out) { *out << c.name; }

class WindowPlacesRead : public WindowPlaces, public ::testing::WithParamInterface<BadPlaceCase> {};

// A value that is no place, or a place on no screen, restores nothing: the windows stay where they are
// created (the playlist window centred, its columns as designed) and the program starts as usual.
TEST_P(WindowPlacesRead, ABadValueRestoresNothing) {
    MakeWindow();
    const QPoint listCentred = form3->pos();
    const int designed = form3->FileList->header()->sectionSize(0);
    form3.reset();
    form->Form3 = nullptr;
    config.writeValues(GetParam().values);
    Restart();
    EXPECT_FALSE(placed);
    EXPECT_EQ(form3->pos(), listCentred);
    EXPECT_EQ(form3->FileList->header()->sectionSize(0), designed);
    EXPECT_FALSE(form3->isVisible());
    EXPECT_TRUE(form3->CheckBox->isChecked());
    EXPECT_TRUE(dialogs.callsOf("ShowError").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Startup, WindowPlacesRead,
    ::testing::Values(
        // The settings file quotes a text with commas; unquoted, it is a list, which is no text.
        BadPlaceCase{"NotNumbers", "MainWindowPosition=left\nListWindowGeometry=\"a,b,c,d\"\nListColumnWidths=wide"},
        BadPlaceCase{"TooFewNumbers", "MainWindowPosition=10\nListWindowGeometry=\"10,20,30\"\nListWindowVisible=yes"},
        BadPlaceCase{"TrailingComma", "MainWindowPosition=\"10,20,\"\nListColumnWidths=\"50,\""},
        BadPlaceCase{"OffEveryScreen", "MainWindowPosition=\"-5000,-5000\"\nListWindowGeometry=\"90000,10,489,422\""},
        BadPlaceCase{"ColumnOfNoWidth", "ListColumnWidths=\"0,300\"\nClearOnLoad=2"},
        BadPlaceCase{"ColumnWiderThanAnyScreen", "ListColumnWidths=20000"},
        BadPlaceCase{"ANumberTooLarge", "MainWindowPosition=\"99999999999,1\""},
        BadPlaceCase{"NotText", "MainWindowPosition=1, 2\nListColumnWidths=40, 50"}),
    [](const auto& test) { return std::string{test.param.name}; });

struct IntegersCase {
    const char* text;
    std::size_t count;
    std::optional<std::vector<int>> want;
};

class Integers : public ::testing::TestWithParam<IntegersCase> {};

TEST_P(Integers, Parse) { EXPECT_EQ(ParseIntegers(GetParam().text, GetParam().count), GetParam().want) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(
    WindowState, Integers,
    ::testing::Values(IntegersCase{"1,2", 2, std::vector<int>{1, 2}}, IntegersCase{"-3,40", 2, std::vector<int>{-3, 40}},
                      IntegersCase{"7,8,9", 0, std::vector<int>{7, 8, 9}}, IntegersCase{"1,2", 3, std::nullopt},
                      IntegersCase{"", 0, std::nullopt}, IntegersCase{"1,,2", 0, std::nullopt},
                      IntegersCase{" 1,2", 2, std::nullopt}, IntegersCase{"1;2", 2, std::nullopt},
                      IntegersCase{"2147483648,1", 2, std::nullopt}));

}  // namespace
