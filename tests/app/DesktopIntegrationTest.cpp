// What the program declares to the desktop and asks of it: the desktop entry and the file type of
// library packages, and whether the desktop has an application for the Alfred workflow file.
#include "app/AppDelegate.h"
#include "app/MainAppWindow.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/MenuBarKeys.h"
#include "tests/app/AppTestSupport.h"
#include "tests/common/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMenu>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace apptest;

namespace {

// The types of the shared-mime-info package that match the glob.
QStringList typesWithGlob(const QString& packageFile, const QString& glob) {
    QFile file(packageFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    QStringList types;
    QString type;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("mime-type"))
            type = xml.attributes().value(QLatin1String("type")).toString();
        else if (xml.name() == QLatin1String("glob") &&
                 xml.attributes().value(QLatin1String("pattern")) == glob)
            types.append(type);
    }
    return xml.hasError() ? QStringList() : types;
}

// A stand-in for the desktop's xdg-mime on PATH while it lives: `query default` answers the
// contents of its answer file (nothing when there is none).
class DesktopHandlers {
public:
    DesktopHandlers() : m_path(qgetenv("PATH")) {
        QFile script(m_dir.filePath(QStringLiteral("xdg-mime")));
        if (script.open(QIODevice::WriteOnly))
            script.write(
                "#!/bin/sh\n[ \"$1 $2\" = \"query default\" ] && cat \"$(dirname \"$0\")/answer\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + m_path);
    }
    ~DesktopHandlers() { qputenv("PATH", m_path); }
    void setDefaultApplication(const QByteArray& desktopEntry) {
        QFile answer(m_dir.filePath(QStringLiteral("answer")));
        if (answer.open(QIODevice::WriteOnly))
            answer.write(desktopEntry);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
};

} // namespace

// The desktop entry takes a link or a file as a URL, and names, besides the link scheme, the file
// type that the program's shared-mime-info package gives library packages.
TEST(DesktopIntegration, TheDesktopEntryOpensLinksAndLibraryPackages) {
    const QString resources = QStringLiteral(QUILLERY_SOURCE_DIR "/resources/");
    const QStringList packageTypes = typesWithGlob(resources + QStringLiteral("com.halvorn.Quillery.xml"),
                                                   QStringLiteral("*.quillerylibrary"));
    ASSERT_EQ(packageTypes.size(), 1);

    // The keys of the main group, which comes first.
    QFile entryFile(resources + QStringLiteral("com.halvorn.Quillery.desktop.in"));
    ASSERT_TRUE(entryFile.open(QIODevice::ReadOnly));
    QMap<QString, QString> entry;
    for (const QString& line : QString::fromUtf8(entryFile.readAll()).split(QLatin1Char('\n')).mid(1)) {
        if (line.startsWith(QLatin1Char('[')))
            break;
        entry.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    EXPECT_TRUE(entry.value(QStringLiteral("Exec")).endsWith(QLatin1String(" %u")));
    const QStringList types =
        entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    EXPECT_TRUE(types.contains(QStringLiteral("x-scheme-handler/quillery"))) << types.join(';').toStdString();
    EXPECT_TRUE(types.contains(packageTypes.first())) << types.join(';').toStdString();
}

// From the launch on, the install-workflow item shows exactly while the desktop names an
// application for the workflow file, and follows a change of the desktop's handlers.
TEST(DesktopIntegration, TheWorkflowItemFollowsTheDesktopsHandlerForTheWorkflowFile) {
    AppDelegate::initialize();
    keepSharedSessionOffline();
    TestLibrary library;
    DesktopHandlers desktop;
    desktop.setDefaultApplication("org.example.Launcher.desktop\n");
    AppDelegate delegate(nullptr);
    platform::Application::shared().setDelegate(&delegate);
    Loaded loaded(delegate);
    QMenu* menu = delegate.appMenu();
    ASSERT_NE(menu, nullptr);
    QAction* install = nullptr;
    for (QAction* item : menu->actions())
        if (platform::MenuBarKeys::shownMenuText(item->text()) == QStringLiteral("Install Alfred Workflow…"))
            install = item;
    ASSERT_NE(install, nullptr);
    const auto shownWhenOpened = [&] {
        emit menu->aboutToShow();
        emit menu->aboutToHide();
        return install->isVisible();
    };

    delegate.applicationWillFinishLaunching();
    EXPECT_TRUE(testsupport::waitUntil(shownWhenOpened));

    desktop.setDefaultApplication(QByteArray());
    EXPECT_TRUE(testsupport::waitUntil([&] { return !shownWhenOpened(); }));
    platform::Application::shared().setDelegate(nullptr);
}
