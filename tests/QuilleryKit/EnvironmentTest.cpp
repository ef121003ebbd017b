/*
 * Checks the version numbers, diagnostic text and system details the program reports about itself,
 * along with small text helpers and the desktop's reduced-motion setting. Functions that read the
 * system accept a root folder, a config folder or a defaults store, so the tests can point them at
 * temporary files instead of the real machine. The variants without arguments are checked more
 * loosely, by shape or by prefix, because their results depend on where the test runs. Two tests
 * also reach process-wide state: one changes environment variables and a config file and puts them
 * back, the other uses the standard defaults store.
 */
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Environment/EnvironmentFunctions.h"
#include "QuilleryKit/Environment/MachineInfo.h"
#include "QuilleryKit/Environment/ReducedMotion.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates missing parent folders first, since QFile does not. A failed open ends only this helper,
// not the calling test, though the test is still marked as failed.
void writeFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

TEST(Environment, Versions) {
    EXPECT_EQ(Environment::appVersion().asString(), QStringLiteral("2.2.1"));
    EXPECT_EQ(Environment::databaseVersion().asString(), QStringLiteral("2.2"));
    EXPECT_EQ(Environment::whatsNewContentVersion().asString(), QStringLiteral("2.2"));
    EXPECT_EQ(Environment::alfredWorkflowVersion().asString(), QStringLiteral("2.0"));
    EXPECT_EQ(Environment::sourceCacheFormatVersion().asString(), QStringLiteral("2.1"));
    // A patch number of zero is left out of the text: 2.2.0 prints as "2.2", while 2.2.1 prints in
    // full.
    EXPECT_EQ(Environment::databaseVersion(), Version(2, 2, 0));
    EXPECT_FALSE(Environment::appVersion() == Environment::databaseVersion());

    EXPECT_EQ(Environment::fullVersionString(Version(2, 2, 1), QStringLiteral("2210")),
              QStringLiteral("2.2.1 (2210)"));
    // A missing build number prints as "(null)" inside the usual parentheses, hence the doubled
    // brackets.
    EXPECT_EQ(Environment::fullVersionString(Version(2, 2, 1), std::nullopt),
              QStringLiteral("2.2.1 ((null))"));
    EXPECT_TRUE(Environment::fullVersionString().startsWith(QStringLiteral("2.2.1 (")));
}

TEST(Environment, DiagnosticText) {
    // The fifth argument is empty here, and its parentheses stay in the text with nothing between
    // them.
    EXPECT_EQ(Environment::stringValue(QStringLiteral("2.2.1 (7)"), QStringLiteral("Mac App Store"),
                                       QStringLiteral("Debian GNU/Linux"), QStringLiteral("12"), QString(),
                                       QStringLiteral("x86_64_Native")),
              QStringLiteral("Version: 2.2.1 (7)\nEdition: Mac App Store\nSystem: Debian GNU/Linux 12 ()\n"
                             "Code Type: x86_64_Native"));

    // A dot does not match a line break by default, so each part must stay on its own line. The
    // parentheses on the system line may be empty, but those after the version may not.
    const QRegularExpression shape(QStringLiteral(
        R"(^Version: 2\.2\.1 \(.+\)\nEdition: Mac App Store\nSystem: .+ .+ \(.*\)\nCode Type: [^\n]+_Native$)"));
    EXPECT_TRUE(shape.match(Environment::stringValue()).hasMatch()) << qPrintable(Environment::stringValue());
    EXPECT_TRUE(Environment::stringValue().contains(Environment::codeType()));
}

TEST(Environment, LanguageIsTheFirstRealPreference) {
    EXPECT_EQ(Environment::languageFrom({}), QString());
    // "C" and "POSIX" name no real language, so they are skipped. If nothing else is listed, the
    // result is an empty string.
    EXPECT_EQ(Environment::languageFrom({QStringLiteral("C")}), QString());
    EXPECT_EQ(Environment::languageFrom({QStringLiteral("de-DE"), QStringLiteral("de")}),
              QStringLiteral("de-DE"));
    EXPECT_EQ(Environment::languageFrom({QStringLiteral("POSIX"), QStringLiteral("en")}),
              QStringLiteral("en"));
}

TEST(Environment, LinuxStandIns) {
    EXPECT_EQ(Environment::edition(), QStringLiteral("Mac App Store"));
    // Key presses can be posted only on an X11 display; this test runs without one.
    EXPECT_FALSE(Environment::isAppTrustedForAccessibility());
    EXPECT_FALSE(Environment::isVarnexClientInstalled());
    EXPECT_FALSE(Environment::isDeveloperDevice());
    EXPECT_DOUBLE_EQ(Environment::fullscreenTransitionDuration(), 0.1);
    EXPECT_TRUE(Environment::codeType().endsWith(QStringLiteral("_Native")));
    // Something must come before the suffix: an unknown architecture may not leave a bare
    // "_Native".
    EXPECT_FALSE(Environment::codeType().startsWith(u'_'));
    EXPECT_TRUE(Environment::apiBaseURL().isValid());
}

TEST(MachineInfo, ReadsOSReleaseAndDMIFromTheRoot) {
    struct Case {
        const char* name;
        const char* etc;    // nullptr: no /etc/os-release
        const char* usrLib; // nullptr: no /usr/lib/os-release
        const char* product;
        QString systemName, systemVersion, model;
    };
    // NAME falls back to "Linux" and the version to "Unknown". BUILD_ID is used when there is no
    // VERSION_ID, as in the rolling release row. A product file that is blank, empty or absent
    // gives "Unknown", and lines that cannot be parsed are passed over.
    const Case cases[] = {
        {"quoted",
         "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
         nullptr, "ThinkPad X1 Carbon Gen 9\n", "Debian GNU/Linux", "12", "ThinkPad X1 Carbon Gen 9"},
        {"single quotes and escapes",
         "# comment\nNAME='Fedora Linux'\nVERSION_ID=39\nX=\"a \\\"b\\\" \\$c\"\n", nullptr, "  \n",
         "Fedora Linux", "39", "Unknown"},
        {"rolling release", "NAME=Arch Linux\nBUILD_ID=rolling\n", nullptr, nullptr, "Arch Linux", "rolling",
         "Unknown"},
        {"vendor file only", nullptr, "NAME=\"openSUSE Tumbleweed\"\nVERSION_ID=\"20240101\"\n",
         "Standard PC", "openSUSE Tumbleweed", "20240101", "Standard PC"},
        {"nothing", nullptr, nullptr, nullptr, "Linux", "Unknown", "Unknown"},
        {"garbage", "\x01\x02=\n=no key\njunk line\n", nullptr, "", "Linux", "Unknown", "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root for every case, so a file written for one cannot satisfy the next.
        QTemporaryDir root;
        if (c.etc)
            writeFile(root.filePath(QStringLiteral("etc/os-release")), c.etc);
        if (c.usrLib)
            writeFile(root.filePath(QStringLiteral("usr/lib/os-release")), c.usrLib);
        if (c.product)
            writeFile(root.filePath(QStringLiteral("sys/class/dmi/id/product_name")), c.product);
        EXPECT_EQ(systemNameString(root.path()), c.systemName);
        EXPECT_EQ(systemVersionString(root.path()), c.systemVersion);
        EXPECT_EQ(hardwareModelName(root.path()), c.model);
    }
    // Inside double quotes a backslash is removed before a quote or a dollar sign, but \n is no
    // escape there: the backslash and the letter both stay.
    EXPECT_EQ(parseOSRelease("X=\"a \\\"b\\\" \\$c\\n\"").value(QStringLiteral("X")),
              QStringLiteral("a \"b\" $c\\n"));
}

TEST(PlainFunctions, Normalization) {
    const QChar fffc(0xFFFC);
    // CR LF becomes one line feed and a lone CR becomes one too, so "\r\r\n\n" is read as CR, CR
    // LF, LF and gives three. "\n\r" is not a pair and gives two. U+FFFC is removed altogether.
    const std::tuple<QString, QString, bool> cases[] = {
        {QStringLiteral("a\r\nb\rc"), QStringLiteral("a\nb\nc"), true},
        {QStringLiteral("a") + fffc + QStringLiteral("b"), QStringLiteral("ab"), true},
        {QStringLiteral("\r\r\n\n"), QStringLiteral("\n\n\n"), true},
        {QStringLiteral("\n\r"), QStringLiteral("\n\n"), true},
        {QStringLiteral("plain\nlines"), QStringLiteral("plain\nlines"), false},
        {QString(), QString(), false},
    };
    for (const auto& [input, output, needs] : cases) {
        EXPECT_EQ(normalizedPlainText(input), output);
        // The check must agree with the conversion: it is true in exactly those rows where the
        // output differs from the input.
        EXPECT_EQ(needsPlainTextNormalization(input), needs);
    }
}

TEST(PlainFunctions, AssistantActionNames) {
    EXPECT_EQ(assistantActionName(0), QStringLiteral("PasteToKeyApp"));
    EXPECT_EQ(assistantActionName(1), QStringLiteral("CopyToClipboard"));
    EXPECT_EQ(assistantActionName(2), QStringLiteral("OpenInMainWindow"));
    // A value past the last named action falls back to the name of action 0.
    EXPECT_EQ(assistantActionName(3), QStringLiteral("PasteToKeyApp"));
}

TEST(PlainFunctions, StringFromObject) {
    EXPECT_EQ(stringFromObject(QVariant()), QStringLiteral("(null)"));
    // This variant is valid but holds a null pointer, so checking the variant alone would not be
    // enough.
    EXPECT_EQ(stringFromObject(QVariant::fromValue<QObject*>(nullptr)), QStringLiteral("(null)"));
    EXPECT_EQ(stringFromObject(QStringLiteral("text")), QStringLiteral("text"));
    // A null string stays an empty string and is not reported as "(null)".
    EXPECT_EQ(stringFromObject(QString()), QString());
    EXPECT_EQ(stringFromObject(42), QStringLiteral("42"));
    EXPECT_EQ(stringFromObject(true), QStringLiteral("1"));
    // Lists are written as JSON indented by four spaces, with strings quoted and no line break
    // after the closing bracket.
    EXPECT_EQ(stringFromObject(QVariantList{1, QStringLiteral("a")}),
              QStringLiteral("[\n    1,\n    \"a\"\n]"));
    QObject named;
    named.setObjectName(QStringLiteral("named"));
    EXPECT_TRUE(stringFromObject(QVariant::fromValue(&named)).contains(QStringLiteral("named")));
}

TEST(ReducedMotion, DesktopSettings) {
    // Saved so it can be restored at the end. A null array means the variable was not set at all,
    // which differs from being set to an empty text.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("XDG_CURRENT_DESKTOP"); // keep the real desktop's database out of it
    struct Case {
        const char* file;
        const char* contents;
        bool reduce;
    };
    // Only a factor of 0 turns animations off for KDE; 0.5 merely shortens them. For GTK, both
    // "false" and "0" count as off, and either version's file is enough.
    const Case cases[] = {
        {nullptr, nullptr, false},
        {"kdeglobals", "[KDE]\nAnimationDurationFactor=0\n", true},
        {"kdeglobals", "[KDE]\nAnimationDurationFactor=0.5\n", false},
        {"gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=false\n", true},
        {"gtk-4.0/settings.ini", "[Settings]\ngtk-enable-animations=0\n", true},
        {"gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=true\n", false},
    };
    for (const Case& c : cases) {
        QTemporaryDir config;
        if (c.file)
            writeFile(config.filePath(QString::fromLatin1(c.file)), c.contents);
        EXPECT_EQ(desktopPrefersReducedMotion(config.path()), c.reduce) << (c.file ? c.contents : "none");
    }

    // The test home has no desktop settings at all.
    EXPECT_DOUBLE_EQ(Environment::windowFadeOutDuration(), 0.2);
    // Written between two calls in the same process, so the second result shows that the setting
    // is read afresh and not kept from the first call.
    writeFile(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("kdeglobals")),
              "[KDE]\nAnimationDurationFactor=0\n");
    EXPECT_DOUBLE_EQ(Environment::windowFadeOutDuration(), 0.0);
    // Removed so that later tests in this process find no desktop setting again.
    QFile::remove(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("kdeglobals")));
    if (!desktop.isNull())
        qputenv("XDG_CURRENT_DESKTOP", desktop);
}

TEST(Environment, AnonymousUserIDIsRandomPerInstallationAndKept) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Quillery.plist"));
    QString first;
    {
        // The store goes out of scope before the file is opened again, so the next block can only
        // get the identifier from disk.
        platform::UserDefaults defaults(file);
        first = Environment::anonymousUserID(defaults);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first).hasMatch())
            << qPrintable(first);
        EXPECT_EQ(Environment::anonymousUserID(defaults), first);
    }
    {
        platform::UserDefaults reopened(file); // another launch of the same installation
        EXPECT_EQ(Environment::anonymousUserID(reopened), first);
    }
    {
        QTemporaryDir otherFolder; // another installation
        platform::UserDefaults other(otherFolder.filePath(QStringLiteral("Quillery.plist")));
        EXPECT_NE(Environment::anonymousUserID(other), first);
    }
    {
        // A stored text that does not have the form of an identifier is not returned; a new one is
        // generated in its place.
        platform::UserDefaults tampered(file);
        tampered.setString(QStringLiteral("Unknown"), Environment::anonymousUserIDKey);
        const QString replaced = Environment::anonymousUserID(tampered);
        EXPECT_NE(replaced, QStringLiteral("Unknown"));
        EXPECT_EQ(replaced.size(), 32);
    }

    // The process-wide identifier lives in the standard store and stays the same.
    const QString shared = Environment::anonymousUserID();
    EXPECT_EQ(shared.size(), 32);
    EXPECT_EQ(Environment::anonymousUserID(), shared);
    // Reads the key directly to show that the identifier was stored, not just remembered in
    // memory.
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().stringForKey(Environment::anonymousUserIDKey),
              shared);
}
