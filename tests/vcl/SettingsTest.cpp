// The settings store against a temporary configuration folder: where it lives, defaults for missing
// values, the integer and boolean rules, exact round trips of byte strings, non-string values refused,
// and failing writes reported.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/vcl/Exceptions.h"
#include "platform/vcl/Settings.h"
#include "tests/support/AsUnprivileged.h"

namespace {

// Each test runs against its own configuration folder: the fixture points XDG_CONFIG_HOME at a
// temporary one and puts the old value back afterwards. Tests reach the settings file from two
// sides, through vcl::RegistrySettings and as raw text with WriteIni and ReadIni, so one side can
// check the other. A store that writes usually sits in a block of its own and is gone before the
// file is read or a second store is opened. The parameterised suites derive from this fixture and
// run one test body over a table of cases. The last suite damages the file first, lets the store
// write, then inspects what was kept beside it and what was written anew.
class Settings : public ::testing::Test {
protected:
    // The old value is saved before UseFolder overwrites it. A fatal failure here keeps the test
    // body from running, so no test goes on without a folder of its own.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) previous = old;
        UseFolder(folder.path().toStdString());
    }
    // A variable that was set but empty comes back as empty, and one that was not set is removed
    // again; the two are different states for the programs and libraries that read it.
    void TearDown() override {
        if (previous) setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }

    // The environment belongs to the whole process, so this moves every later IniPath, WriteIni
    // and ReadIni call too. Some tests call it again midway, and a path fetched before such a call
    // still names the old folder.
    static void UseFolder(const std::string& path) { setenv("XDG_CONFIG_HOME", path.c_str(), 1); }

    static std::string IniPath() { return vcl::SettingsLocation(); }

    // Writes the settings file by hand, as another program or an old version might have left it.
    static void WriteIni(const std::string& text) {
        // QFile creates a missing file but not a missing folder, so the folder has to be there
        // before the open. mkpath also succeeds when it already exists.
        QDir().mkpath(QFileInfo(QString::fromStdString(IniPath())).absolutePath());
        QFile file(QString::fromStdString(IniPath()));
        // A failed ASSERT returns from this helper only: the test is marked as failed, but its
        // body goes on after the call.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The size is given so that text holding a NUL is written whole. The file is flushed and
        // closed when the QFile goes out of scope, before the caller opens a store.
        file.write(text.data(), static_cast<qint64>(text.size()));
    }

    // A missing or unreadable file gives an empty string, so a search in the result fails in the
    // test that asked. The file is opened without text mode, so line ends are seen as they are
    // stored.
    static std::string ReadIni() {
        QFile file(QString::fromStdString(IniPath()));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll().toStdString();
    }

    QTemporaryDir folder;
    // No value means that the variable was not set at all.
    std::optional<std::string> previous;
};

TEST_F(Settings, LivesInTheConfigurationFolderUnderTheMakersName) {
    EXPECT_EQ(IniPath(), folder.path().toStdString() + "/Veltmarhaus/Quorvane.ini");
    {
        vcl::RegistrySettings settings;
        settings.WriteString("LASTTITLE", "NOTITLE");
    }
    // The header and the line are searched for as one piece, so the value must stand directly
    // below its group's header, unquoted.
    EXPECT_NE(ReadIni().find("[Quorvane]\nLASTTITLE=NOTITLE\n"), std::string::npos) << ReadIni();
}

TEST_F(Settings, MissingValuesGiveTheDefaults) {
    // The first pass has no file at all. The second has one where the same names stand under
    // another group with other values: if groups were ignored, channelBars would give 3 and MSMB
    // would give false.
    for (const bool fileExists : {false, true}) {
        if (fileExists) WriteIni("[Quorvane]\nother=1\n[Elsewhere]\nMSMB=0\nchannelBars=3\n");
        vcl::RegistrySettings settings;
        EXPECT_EQ(settings.ReadString("RecentLists", "NotExistList"), "NotExistList");
        EXPECT_EQ(settings.ReadInteger("channelBars", 1), 1);
        // Asked with both defaults, so that an answer fixed to either value fails.
        EXPECT_TRUE(settings.ReadBool("MSMB", true));
        EXPECT_FALSE(settings.ReadBool("MSMB", false));
    }
}

// One stored text and the integer it must give. No case stores the number 77, so a result of 77
// means that the text was refused.
struct IntegerCase {
    const char* name;
    std::string stored;
    int want;  // the default is 77
};

// GoogleTest finds this by argument lookup and shows the case's name in its messages; without it
// the struct would be dumped as bytes.
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.name; }

// Settings is already a ::testing::Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class SettingsInteger : public Settings, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(SettingsInteger, ReadsDecimalOrPrefixedHexElseTheDefault) {
    {
        vcl::RegistrySettings settings;
        settings.WriteString("channelColor", GetParam().stored);
    }
    vcl::RegistrySettings settings;
    EXPECT_EQ(settings.ReadInteger("channelColor", 77), GetParam().want);
    // Booleans follow the integer rule: a number is true unless it is zero, so "-3" is true and
    // "0x0" false. For a refused text such as "seven" the default true is expected, which agrees
    // with 77 != 0.
    EXPECT_EQ(settings.ReadBool("channelColor", true), GetParam().want != 0);
}

// Hex is taken as a 32-bit pattern, so 0xFFFFFFFF is -1, while 0x100000000 needs a 33rd bit and
// gives the default. Decimal has to fit an int: 2147483647 is read, 2147483648 is not. Blanks
// around a number are not trimmed but make it invalid. The last argument turns each name into part
// of the test's name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsInteger,
    ::testing::Values(IntegerCase{"One", "1", 1}, IntegerCase{"Zero", "0", 0}, IntegerCase{"Ten", "10", 10},
                      IntegerCase{"Five", "5", 5}, IntegerCase{"Negative", "-3", -3}, IntegerCase{"Plus", "+4", 4},
                      IntegerCase{"HexLower", "0xA", 10}, IntegerCase{"HexUpperX", "0XA", 10},
                      IntegerCase{"HexLeadingZero", "0x0a", 10}, IntegerCase{"HexZero", "0x0", 0},
                      IntegerCase{"HexMaxPositive", "0x7FFFFFFF", INT_MAX},
                      IntegerCase{"HexAllBitsIsMinusOne", "0xFFFFFFFF", -1},
                      IntegerCase{"HexTooWide", "0x100000000", 77}, IntegerCase{"PrefixAlone", "0x", 77},
                      IntegerCase{"HexBadDigit", "0xG", 77}, IntegerCase{"HexWithoutPrefix", "A", 77},
                      IntegerCase{"DecimalMax", "2147483647", INT_MAX}, IntegerCase{"DecimalMin", "-2147483648", INT_MIN},
                      IntegerCase{"DecimalTooLarge", "2147483648", 77}, IntegerCase{"Empty", "", 77},
                      IntegerCase{"Words", "seven", 77}, IntegerCase{"LeadingSpace", " 5", 77},
                      IntegerCase{"TrailingSpace", "5 ", 77}, IntegerCase{"Fraction", "1.5", 77},
                      IntegerCase{"SignAlone", "-", 77}),
    [](const auto& test) { return std::string{test.param.name}; });

TEST_F(Settings, BooleansAndIntegersAreWrittenAsText) {
    {
        vcl::RegistrySettings settings;
        settings.WriteBool("MSMB", true);
        settings.WriteBool("clBar", false);
        settings.WriteInteger("channelColor", 10);
        settings.WriteInteger("PlayerMode", -1);
    }
    const std::string ini = ReadIni();
    // The line end belongs to each pattern, so channelColor=100 would not pass for
    // channelColor=10.
    for (const char* line : {"MSMB=1\n", "clBar=0\n", "channelColor=10\n", "PlayerMode=-1\n"}) {
        EXPECT_NE(ini.find(line), std::string::npos) << line << " missing from\n" << ini;
    }
    vcl::RegistrySettings settings;
    // Each default is the opposite of the stored value, so falling back to it would show.
    EXPECT_TRUE(settings.ReadBool("MSMB", false));
    EXPECT_FALSE(settings.ReadBool("clBar", true));
    EXPECT_EQ(settings.ReadString("channelColor", ""), "10");
}

// What is written and what must be read back; the two differ only in the cases with a NUL.
struct StringCase {
    const char* name;
    std::string written;
    std::string want;
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class SettingsString : public Settings, public ::testing::WithParamInterface<StringCase> {};

TEST_P(SettingsString, ReadsBackWhatWasWritten) {
    {
        vcl::RegistrySettings settings;
        settings.WriteString("LASTTITLE", GetParam().written);
    }
    // Read from a copy of the file in another folder, so nothing kept in memory can answer.
    QTemporaryDir other;
    // Taken before the folder changes, since ReadIni looks in the current one.
    const std::string written = ReadIni();
    UseFolder(other.path().toStdString());
    WriteIni(written);
    vcl::RegistrySettings settings;
    EXPECT_EQ(settings.ReadString("LASTTITLE", "NOTITLE"), GetParam().want);
}

// Most cases pick text that the INI syntax or the store could take for something else: "bytes:%41"
// must not come back with %41 turned into "A", and a leading @ marks typed values in QSettings.
// The strings with a NUL are built with an explicit length, 7 and 5 bytes, because a plain literal
// would already end at the NUL and test nothing.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsString,
    ::testing::Values(
        StringCase{"Plain", "NOTITLE", "NOTITLE"}, StringCase{"Empty", "", ""},
        StringCase{"Utf8Path", "/home/user/\xE6\x9B\xB2/list.txt", "/home/user/\xE6\x9B\xB2/list.txt"},
        // A title in Shift-JIS is no UTF-8, yet comes back byte for byte.
        StringCase{"ShiftJisTitle", "\x83\x5E\x83\x43\x83\x67\x83\x8B", "\x83\x5E\x83\x43\x83\x67\x83\x8B"},
        StringCase{"ShiftJisCutAfterLeadByte", "AB\x83", "AB\x83"},
        StringCase{"LooksLikeTheByteForm", "bytes:%41", "bytes:%41"},
        StringCase{"IniSpecialCharacters", "a, b; c = \"d\" \\e [f] #g", "a, b; c = \"d\" \\e [f] #g"},
        StringCase{"LeadingAt", "@Variant(x)", "@Variant(x)"},
        StringCase{"Spaces", "  two  ", "  two  "},
        StringCase{"LineBreaks", "one\r\ntwo", "one\r\ntwo"},
        // The file stays text that a later start reads as settings, not a broken file.
        StringCase{"ControlCharacters", "a\tb\x01\x1b[0m\x7f", "a\tb\x01\x1b[0m\x7f"},
        // A registry string ends at its first NUL.
        StringCase{"EndsAtNul", std::string("abc\0def", 7), "abc"},
        StringCase{"ShiftJisEndsAtNul", std::string("\x83\x5E\0\x83\x43", 5), "\x83\x5E"}),
    [](const auto& test) { return std::string{test.param.name}; });

// The line is the raw text after "clBar=" in the file, with no quoting or escaping added, so
// QSettings parses it as it stands.
struct TypedCase {
    const char* name;
    std::string line;
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class SettingsNonString : public Settings, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(SettingsNonString, CannotBeReadAsAnyKind) {
    // The odd value stands between two good ones, so the test can show that neither the value
    // before it nor the one after it is affected.
    WriteIni("[Quorvane]\nMSMB=1\nclBar=" + GetParam().line + "\nTimeColor=1\n");
    vcl::RegistrySettings settings;
    EXPECT_TRUE(settings.ReadBool("MSMB", false)) << "values before it read normally";
    // Caught by hand rather than with EXPECT_THROW, because the message has to name the value at
    // fault.
    try {
        (void)settings.ReadBool("clBar", true);
        ADD_FAILURE() << "no error for " << GetParam().line;
    } catch (const vcl::ERegistryException& error) {
        EXPECT_NE(std::string(error.what()).find("clBar"), std::string::npos) << error.what();
    }
    EXPECT_THROW((void)settings.ReadInteger("clBar", 1), vcl::ERegistryException);
    EXPECT_THROW((void)settings.ReadString("clBar", ""), vcl::ERegistryException);
    EXPECT_EQ(settings.ReadInteger("TimeColor", 0), 1) << "the store stays usable";
}

// An unquoted comma makes QSettings return a list, and the @ forms make it return other types.
// "@ByteArray(1)" is refused although its content looks like a number: the type decides, not the
// text inside.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsNonString,
    ::testing::Values(TypedCase{"List", "a, b"}, TypedCase{"NumberList", "1, 0"},
                      TypedCase{"Variant", "@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)"},
                      TypedCase{"ByteArray", "@ByteArray(1)"}, TypedCase{"Rect", "@Rect(0 0 1 1)"},
                      TypedCase{"Size", "@Size(1 2)"}, TypedCase{"Point", "@Point(1 2)"}),
    [](const auto& test) { return std::string{test.param.name}; });

TEST_F(Settings, QuotedAndEscapedTextIsAString) {
    // The counterparts of the refused forms: quotes keep the comma inside one string, @String(...)
    // is a string in typed notation, and @@ is an escaped @, so the last value reads as "@2".
    WriteIni("[Quorvane]\nLASTTITLE=\"a, b\"\nRecentLists=@String(/tmp/x.txt)\nchannelBars=@@2\n");
    vcl::RegistrySettings settings;
    EXPECT_EQ(settings.ReadString("LASTTITLE", ""), "a, b");
    EXPECT_EQ(settings.ReadString("RecentLists", ""), "/tmp/x.txt");
    EXPECT_EQ(settings.ReadInteger("channelBars", 1), 1) << "\"@2\" is no number";
}

TEST_F(Settings, WritesCreateTheFolderAndKeepOtherValues) {
    WriteIni("[Quorvane]\nRecentLists=/tmp/list.txt\n");
    // Removes the folder together with the file just written, so the next write has to create
    // both.
    QDir(QString::fromStdString(folder.path().toStdString() + "/Veltmarhaus")).removeRecursively();
    {
        vcl::RegistrySettings settings;
        settings.WriteString("RecentLists", "/tmp/a.txt");
    }
    // ReadIni runs before WriteIni truncates the file, since it is part of the argument. The added
    // line belongs to [Quorvane] only because that is the last group in the file.
    WriteIni(ReadIni() + "SoundFont=/x.sf2\n");
    {
        vcl::RegistrySettings settings;
        // This store writes a single value; the two already in the file, one of them added by
        // hand, must survive it.
        settings.WriteInteger("TimeColor", 1);
    }
    vcl::RegistrySettings settings;
    EXPECT_EQ(settings.ReadString("RecentLists", ""), "/tmp/a.txt");
    EXPECT_EQ(settings.ReadString("SoundFont", ""), "/x.sf2");
    EXPECT_EQ(settings.ReadInteger("TimeColor", 0), 1);
}

TEST_F(Settings, AWriteThatCannotBeStoredThrows) {
    // A store that cannot be written, even by root, and that no file of ours stands in the way of: the
    // configuration folder below a plain file.
    const std::string blocker = folder.path().toStdString() + "/plain";
    QFile file(QString::fromStdString(blocker));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A path that runs through a plain file cannot be created by any user, so the write fails for
    // root as well, where permissions would not stop it.
    UseFolder(blocker + "/config");
    vcl::RegistrySettings settings;
    // Reading from a place that cannot exist is no error: it gives the default, and only writes
    // throw.
    EXPECT_EQ(settings.ReadString("LASTTITLE", "NOTITLE"), "NOTITLE");
    try {
        settings.WriteBool("MSMB", true);
        ADD_FAILURE() << "no error";
    } catch (const vcl::ERegistryException& error) {
        EXPECT_NE(std::string(error.what()).find("Failed to set data for 'MSMB'"), std::string::npos) << error.what();
    }
    EXPECT_THROW(settings.WriteString("LASTTITLE", "x"), vcl::ERegistryException);
    EXPECT_EQ(vcl::TakeSettingsNotice(), "") << "nothing was put aside";
}

// The files beside the settings file whose names say they are a broken one kept.
std::vector<QString> KeptBroken() {
    const QFileInfo ini(QString::fromStdString(vcl::SettingsLocation()));
    // AllEntries includes folders, which is needed because one case puts a folder in the file's
    // place. The results are bare names without their path.
    const QStringList names =
        QDir(ini.absolutePath()).entryList({ini.fileName() + QStringLiteral(".broken-*")}, QDir::AllEntries | QDir::Hidden);
    return {names.begin(), names.end()};
}

// One way to break the settings file. The test calls make before it opens a store, and check
// afterwards with the full path of what was put aside. An ASSERT inside either function leaves
// only that function.
struct BrokenCase {
    const char* name;
    std::function<void(const QString& ini)> make;    // breaks the settings file
    std::function<void(const QString& kept)> check;  // what was kept is the broken file as it was
    bool keepsValues;                                // what the broken file held can still be read
    bool stopsRoot;  // false: only its permissions are wrong, which root ignores; then run as nobody
};

void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

class BrokenSettingsFile : public Settings, public ::testing::WithParamInterface<BrokenCase> {};

// The file goes aside under a new name at once, a fresh one is written, the user is told once, and
// the next runs neither fail nor tell again.
TEST_P(BrokenSettingsFile, IsKeptBesideAndAFreshOneIsWrittenOnce) {
    const QString ini = QString::fromStdString(IniPath());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ini).absolutePath()));
    GetParam().make(ini);
    (void)vcl::TakeSettingsNotice();
    // Anyone may write the folders: only the settings file itself stands in the way, also for nobody.
    for (QString dir = QFileInfo(ini).absolutePath(); dir.startsWith(folder.path()); dir = QFileInfo(dir).absolutePath()) {
        QFile(dir).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    }

    // A file whose permissions alone are wrong is written as nobody when the tests run as root (for
    // whom no permission stops a write); all of it is then seen through the result and the files left.
    const auto writeAndTell = [] {
        // The exception becomes a false result, since a child process can report back only through
        // its result.
        try {
            vcl::RegistrySettings settings;
            settings.WriteBool("MSMB", false);
            settings.WriteString("LASTTITLE", "Fresh");
        } catch (const vcl::ERegistryException&) {
            return false;
        }
        // The notice is fetched in the same process as the writes: when a child makes them, the
        // parent never sees it.
        const std::string notice = vcl::TakeSettingsNotice();
        // The notice must name both the settings file and the kept one, and a second request must
        // come back empty, which shows that it is told once.
        return notice.find(vcl::SettingsLocation()) != std::string::npos &&
               notice.find(".broken-") != std::string::npos && vcl::TakeSettingsNotice().empty();
    };
    const bool wrote = GetParam().stopsRoot ? writeAndTell() : testsupport::AsUnprivileged(writeAndTell);
    EXPECT_TRUE(wrote) << "the writes failed or the user was not told once";

    const std::vector<QString> kept = KeptBroken();
    // Fatal, because the lines below use kept[0].
    ASSERT_EQ(kept.size(), 1u);
    // The name ends in eight digits, a dash and six digits, with nothing after them.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Quorvane\\.ini\\.broken-\\d{8}-\\d{6}$")).match(kept[0]).hasMatch())
        << kept[0].toStdString();
    GetParam().check(QFileInfo(ini).absolutePath() + QLatin1Char('/') + kept[0]);

    vcl::RegistrySettings next;
    // Matters where a folder stood at this path: a plain file must have taken its place.
    EXPECT_TRUE(QFileInfo(ini).isFile());
    EXPECT_EQ(next.ReadString("MSMB", "?"), "0");
    EXPECT_EQ(next.ReadString("LASTTITLE", "?"), "Fresh");
    // Old values carry over into the fresh file only where the broken one could still be read;
    // otherwise the default comes back.
    EXPECT_EQ(next.ReadString("RecentLists", "none"), GetParam().keepsValues ? "/kept/list.txt" : "none");
    // One more write, now to a healthy file, must neither put it aside again nor raise a new
    // notice.
    next.WriteString("TimeColor", "1");
    EXPECT_EQ(vcl::TakeSettingsNotice(), "");
    EXPECT_EQ(KeptBroken().size(), 1u);
}

// Bytes of every value, brackets and line ends among them, that QSettings cannot read as settings.
QByteArray Garbage() {
    QByteArray bytes;
    // The bytes follow from the index alone, 37 for i = 1 and (259 + 1) & 0xFF = 4 for i = 7, so
    // the check can build the same content again and compare.
    for (int i = 0; i < 3000; ++i) bytes.append(static_cast<char>((i * 37 + i / 7) & 0xFF));
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BrokenSettingsFile,
    ::testing::Values(
        BrokenCase{"BinaryGarbage",
                   [](const QString& ini) {
                       QFile file(ini);
                       ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                       file.write(Garbage());
                       file.close();
                       // Writable by anyone: what is wrong with it is its content alone.
                       ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                       QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
                   },
                   [](const QString& kept) {
                       QFile file(kept);
                       ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                       EXPECT_EQ(file.readAll(), Garbage()) << "kept byte for byte";
                   },
                   false, true},
        BrokenCase{"FolderInItsPlace",
                   [](const QString& ini) {
                       // Creates a folder under the settings file's own name, so the path exists
                       // but cannot be opened as a file.
                       ASSERT_TRUE(QDir().mkpath(ini));
                       QFile inside(ini + QStringLiteral("/note"));
                       ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
                   },
                   [](const QString& kept) {
                       EXPECT_TRUE(QFileInfo(kept).isDir());
                       // The note inside shows that the folder was moved with its content, not
                       // emptied or made anew.
                       EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("/note")));
                   },
                   false, true},
        BrokenCase{"NotWritable",
                   [](const QString& ini) {
                       QFile file(ini);
                       ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                       file.write("[Quorvane]\nRecentLists=/kept/list.txt\n");
                       file.close();
                       // Set only after the text is written and closed. Everyone may still read
                       // the file, so its values are expected in the fresh one.
                       ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
                   },
                   [](const QString& kept) {
                       QFile file(kept);
                       ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                       // Only the old text is here: the values written by the test went to the
                       // fresh file and not into this one.
                       EXPECT_EQ(file.readAll(), "[Quorvane]\nRecentLists=/kept/list.txt\n");
                   },
                   true, false},
        BrokenCase{"NotReadable",
                   [](const QString& ini) {
                       QFile file(ini);
                       ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                       file.write("[Quorvane]\nRecentLists=/kept/list.txt\n");
                       file.close();
                       // An empty set of permissions: not even the owner may read the file, so its
                       // RecentLists cannot be carried over and the test expects the default.
                       ASSERT_TRUE(file.setPermissions(QFileDevice::Permissions()));
                   },
                   [](const QString& kept) {
                       QFile file(kept);
                       ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                       EXPECT_EQ(file.readAll(), "[Quorvane]\nRecentLists=/kept/list.txt\n");
                   },
                   false, false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
