/*
 * Checks how theme files are parsed into a ThemeInfo, written back as JSON and carried to and from
 * disk through Theme and UserTheme. The parsing tests build their text with themeFile, while the
 * equality and disk tests, and most of the writing test, start from the value made by sampleInfo.
 * Refusals and disk failures are judged by the number in a platform::Error that the call fills
 * through a pointer. The disk tests work in a QTemporaryDir of their own and must leave it
 * writable so that it can be removed.
 */
#include "themes/ThemeInfo.h"
#include "tests/themes/ThemeTestPrinters.h"
#include "themes/Theme.h"
#include "themes/UserTheme.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The arguments are spliced in as raw JSON, so a caller can pass a wrong type on purpose:
// themeFile("[]") gives "appColors":[]. Tests also search the result for exact pieces such as
// {"name" and "Mine", so spelling, spacing and member order matter here.
QByteArray themeFile(const QByteArray& appColors = "{}", const QByteArray& syntaxColors = "{}",
                     const QByteArray& options = "{}") {
    return "{\"name\":\"Mine\",\"identifier\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"appColors\":" +
           appColors + ",\"syntaxColors\":" + syntaxColors + ",\"options\":" + options + "}";
}

// Builds a new value on each call, so a test can change one copy and compare it with a second
// call.
ThemeInfo sampleInfo() {
    ThemeInfo info;
    info.name = QStringLiteral("Sample");
    info.identifier = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // Values a hexadecimal text holds exactly, so that a file round trip compares equal.
    info.appColors.insert(QStringLiteral("background"),
                          *ThemeColor::fromHexString(QStringLiteral("#1a334dff")));
    // Alpha 0x80 is 128 of 255, so this colour survives only if all eight digits are written.
    info.appColors.insert(QStringLiteral("somethingNew"),
                          *ThemeColor::fromHexString(QStringLiteral("#ff000080")));
    // This must stay opaque: syntax colours are written with six digits, and a translucent one
    // would not compare equal after a save and load.
    info.syntaxColors.insert(QStringLiteral("Keyword"), ThemeColor::calibratedRGB(0, 0, 1, 1));
    info.options.insert(QStringLiteral("style"), ThemeOptionValue(QStringLiteral("dark")));
    info.options.insert(QStringLiteral("allowsSidebarVibrancy"), ThemeOptionValue(true));
    return info;
}

} // namespace

// Faults in the structure refuse the whole file, while a colour text that cannot be read costs
// only its own entry. Map values must be JSON texts, so 16711680 is refused although it equals
// 0xff0000, and so is a bare true among the options.
TEST(ThemeFile, AcceptsAndRefusesWholeFiles) {
    struct Case {
        const char* what;
        QByteArray json;
        bool accepted;
    };
    // The rows made with replace() need the searched text to occur in themeFile()'s output.
    // Without a match, an accepted row would still pass while testing nothing.
    const Case cases[] = {
        {"empty maps", themeFile(), true},
        {"members in another order, with white space",
         "{ \"options\" : {}, \"syntaxColors\" : {},\n \"appColors\" : {}, \"identifier\" : \"x\", \"name\" "
         ": \"n\" }",
         true},
        {"an extra top-level member", themeFile().replace("{\"name\"", "{\"extra\":[1,2],\"name\""), true},
        {"any identifier form inside the file",
         themeFile().replace("6F9619FF-8B86-D011-B42D-00C04FC964FF", "../x"), true},
        {"a bad colour text is only dropped", themeFile("{\"background\":\"#ff000\"}"), true},
        {"not JSON", "{\"name\":", false},
        {"not an object", "[1,2,3]", false},
        {"a missing member", "{\"name\":\"n\",\"identifier\":\"i\",\"appColors\":{},\"syntaxColors\":{}}",
         false},
        {"a non-string name", themeFile().replace("\"Mine\"", "42"), false},
        {"a map that is not an object", themeFile("[]"), false},
        {"a number in a map", themeFile("{\"background\":16711680}"), false},
        {"a Boolean option", themeFile("{}", "{}", "{\"allowsSidebarVibrancy\":true}"), false},
        {"null in a map", themeFile("{}", "{\"Keyword\":null}"), false},
        {"an object in a map", themeFile("{}", "{\"Keyword\":{}}"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each row, so that an error left by an earlier row cannot satisfy the
        // checks.
        platform::Error error;
        const auto info = ThemeInfo::fromJSON(c.json, &error);
        EXPECT_EQ(info.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(error.domain(), platform::Error::CocoaDomain);
            EXPECT_TRUE(error.code() == 4864 || error.code() == 4865) << error.code();
        }
    }
}

// The five-digit foreground is dropped, and the tagTitle without a hash sign is accepted. Options
// turn into Booleans by their exact lower-case text, whatever their key.
TEST(ThemeFile, ReadsColoursAndOptions) {
    const auto info = ThemeInfo::fromJSON(themeFile(
        "{\"background\":\"#ff000080\",\"foreground\":\"#ff000\",\"tagTitle\":\"FF0000\"}",
        "{\"Keyword\":\"#00ff00\"}",
        "{\"style\":\"true\",\"allowsSidebarVibrancy\":\"false\",\"diagramsReduceColors\":\"TRUE\"}"));
    ASSERT_TRUE(info);
    // Comparing the whole key list shows that the bad entry is absent, not replaced by a fallback
    // colour.
    EXPECT_EQ(info->appColors.keys(),
              (QStringList{QStringLiteral("background"), QStringLiteral("tagTitle")}));
    EXPECT_EQ(info->appColors.value(QStringLiteral("background")).hexadecimalString(),
              QStringLiteral("#ff000080"));
    // Even style becomes a Boolean when its text is "true", which the Theme check below builds on.
    EXPECT_EQ(info->options.value(QStringLiteral("style")), ThemeOptionValue(true));
    EXPECT_EQ(info->options.value(QStringLiteral("allowsSidebarVibrancy")), ThemeOptionValue(false));
    EXPECT_EQ(info->options.value(QStringLiteral("diagramsReduceColors")),
              ThemeOptionValue(QStringLiteral("TRUE")));
    // A style stored as a Boolean is no style.
    Theme theme(*info);
    EXPECT_EQ(theme.style(), ThemeStyle::automatic);
}

TEST(ThemeFile, WritesCompactJsonWithColourTexts) {
    ThemeInfo info = sampleInfo();
    // The alpha of 0.5 is there to be lost: the expected text is "#ff0000", without alpha digits.
    info.syntaxColors.insert(QStringLiteral("Comment"), ThemeColor::calibratedRGB(1, 0, 0, 0.5));
    info.appColors.insert(QStringLiteral("itemDivider"), ThemeColor::system(SystemColor::separator));
    info.appColors.insert(QStringLiteral("tagBorder"), ThemeColor::pattern(QStringLiteral("stripes")));
    const QByteArray json = info.toJSON();
    EXPECT_FALSE(json.contains('\n'));
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    // The count guards against members added by accident; the reader needs just name, identifier
    // and the three maps.
    EXPECT_EQ(root.keys().size(), 5);
    const QJsonObject app = root.value(QStringLiteral("appColors")).toObject();
    EXPECT_EQ(app.value(QStringLiteral("somethingNew")).toString(), QStringLiteral("#ff000080"));
    // Colours without components are archived; one that cannot be archived is left out.
    EXPECT_FALSE(app.value(QStringLiteral("itemDivider")).toString().startsWith(QLatin1Char('#')));
    EXPECT_FALSE(app.contains(QStringLiteral("tagBorder")));
    const QJsonObject syntax = root.value(QStringLiteral("syntaxColors")).toObject();
    EXPECT_EQ(syntax.value(QStringLiteral("Comment")).toString(), QStringLiteral("#ff0000"));
    const QJsonObject options = root.value(QStringLiteral("options")).toObject();
    // Booleans leave as texts because the reader refuses a JSON true inside a map.
    EXPECT_EQ(options.value(QStringLiteral("allowsSidebarVibrancy")).toString(), QStringLiteral("true"));

    const auto back = ThemeInfo::fromJSON(json);
    ASSERT_TRUE(back);
    // The archived text restores the system colour itself, not the components it had when it was
    // saved.
    EXPECT_EQ(back->appColors.value(QStringLiteral("itemDivider")),
              ThemeColor::system(SystemColor::separator));
    // Six digits carry no alpha: the syntax colour reads back opaque.
    EXPECT_EQ(back->syntaxColors.value(QStringLiteral("Comment")).rgbaComponents()->alpha, 1.0);

    // Nor is an alpha that a file gives a syntax colour taken, since it would not be written:
    // the theme reads the same before and after a save. Interface colours keep theirs.
    const auto withAlpha =
        ThemeInfo::fromJSON(R"({"name":"n","identifier":"i","appColors":{"background":"#11223380"},)"
                            R"("syntaxColors":{"Comment":"#11223380"},"options":{}})");
    ASSERT_TRUE(withAlpha);
    EXPECT_EQ(withAlpha->syntaxColors.value(QStringLiteral("Comment")).rgbaComponents()->alpha, 1.0);
    EXPECT_LT(withAlpha->appColors.value(QStringLiteral("background")).rgbaComponents()->alpha, 1.0);
    // The alpha of the syntax colour is already gone after the first read, so writing and reading
    // again changes nothing.
    EXPECT_EQ(ThemeInfo::fromJSON(withAlpha->toJSON()), withAlpha);
}

// Before each change after the first, b is reset from a, so every inequality rests on a single
// differing field.
TEST(ThemeFile, EqualityComparesEveryField) {
    const ThemeInfo a = sampleInfo();
    EXPECT_EQ(a, sampleInfo());
    ThemeInfo b = a;
    b.options.insert(QStringLiteral("allowsSidebarVibrancy"), ThemeOptionValue(false));
    EXPECT_NE(a, b);
    b = a;
    b.options.insert(QStringLiteral("allowsSidebarVibrancy"), ThemeOptionValue(QStringLiteral("true")));
    EXPECT_NE(a, b); // a Boolean never equals a text
    b = a;
    // The components match those in sampleInfo; the colour space alone makes the two unequal.
    b.syntaxColors.insert(QStringLiteral("Keyword"), ThemeColor::sRGB(0, 0, 1, 1));
    EXPECT_NE(a, b);
    b = a;
    b.name = QStringLiteral("Other");
    EXPECT_NE(a, b);
}

TEST(ThemeFile, SavesAndLoadsThroughFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("theme.json"));
    Theme theme(sampleInfo());
    platform::Error error;
    ASSERT_TRUE(theme.saveTo(path, &error)) << error.localizedDescription().toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray content = file.readAll();
    // The same QFile is opened again below for writing, and an open QFile cannot be opened a
    // second time.
    file.close();
    // An extra top-level member loads but is not written back.
    content.replace("{\"appColors\"", "{\"comment\":\"made by hand\",\"appColors\"");
    // Proves that the replacement above found its text, which needs appColors to come first in the
    // written file. Otherwise the last check would pass with nothing to drop.
    ASSERT_TRUE(content.contains("made by hand"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();

    auto loaded = UserTheme::initWithContentsOf(path, &error);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->themeInfo(), sampleInfo());
    // This save goes over the edited file, so the member added by hand can vanish only by being
    // left out on writing.
    ASSERT_TRUE(loaded->saveTo(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("made by hand"));
}

// Each failure has its own number: 260 for reading a file that is not there, 512 for saving into a
// folder that is not there or onto a folder, and 513 for a folder without write permission.
TEST(ThemeFile, FileSystemFailures) {
    QTemporaryDir dir;
    platform::Error error;
    EXPECT_FALSE(UserTheme::initWithContentsOf(dir.filePath(QStringLiteral("missing.json")), &error));
    EXPECT_EQ(error.domain(), platform::Error::CocoaDomain);
    EXPECT_EQ(error.code(), 260);
    EXPECT_FALSE(Theme(sampleInfo()).saveTo(dir.filePath(QStringLiteral("no/such/theme.json")), &error));
    EXPECT_EQ(error.code(), 512);

    // A failed write leaves what was there and no temporary file behind: here the destination is
    // a folder, which the final rename cannot replace.
    const QString occupied = dir.filePath(QStringLiteral("occupied.json"));
    // The inner folder is the marker that shows the occupied destination kept its content.
    ASSERT_TRUE(QDir().mkpath(occupied + QStringLiteral("/inside")));
    EXPECT_FALSE(Theme(sampleInfo()).saveTo(occupied, &error));
    EXPECT_TRUE(QFileInfo(occupied + QStringLiteral("/inside")).isDir());
    // Hidden entries are listed too, so a temporary file whose name starts with a dot would also
    // be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("occupied.json")});

    // A folder without write permission (not testable with rights that ignore permissions).
    const QString path = dir.filePath(QStringLiteral("theme.json"));
    ASSERT_TRUE(Theme(sampleInfo()).saveTo(path));
    // Read and execute rights stay, so the folder can still be entered; only creating or replacing
    // entries in it is barred.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    ThemeInfo changed = sampleInfo();
    changed.name = QStringLiteral("Changed");
    const bool wrote = Theme(changed).saveTo(path, &error);
    // Restored before any check or skip can leave the test, because QTemporaryDir needs write
    // permission to delete the content.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (wrote)
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    EXPECT_EQ(error.code(), 513);
    // The old name shows that the refused save left the earlier file whole.
    EXPECT_EQ(UserTheme::initWithContentsOf(path)->name(), QStringLiteral("Sample"));
}
