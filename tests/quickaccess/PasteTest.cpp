// Pasting into another window: the clipboard and the primary selection, then Shift+Insert posted
// through the X Test extension.
// The X11 part runs in a child process of this test under xvfb-run.
#include "QuilleryKit/Environment/Environment.h"
#include "quickaccess/QYPasteManager.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Marks the child process. The parent test sets it and skips itself when it is present, so a child
// can never start another child; the X11 test runs only when it is set.
const char* const childVariable = "QUILLERY_QUICKACCESS_X11_CHILD";

// Records the Insert key's events and their modifiers.
class KeyRecorder : public QObject {
public:
    QList<std::pair<QEvent::Type, Qt::KeyboardModifiers>> events;

protected:
    // Returns false so that the events still reach the target, which needs them to paste.
    // Auto-repeats are left out so that a press is directly followed by its release.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Insert && !key->isAutoRepeat())
                events.append({event->type(), key->modifiers()});
        }
        return false;
    }
};

} // namespace

TEST(PasteManager, PastesRunInRequestOrderEachReplacingTheClipboard) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* old = new QMimeData();
    // HTML is put beside the text so that the last check can tell a full replacement from one that
    // only changes the text.
    old->setHtml(QStringLiteral("<b>old</b>"));
    old->setText(QStringLiteral("old"));
    // The clipboard takes ownership of the data, so it is not deleted here.
    clipboard->setMimeData(old);
    QYPasteManager::pasteStringToForegroundApp(QStringLiteral("first"), 0.3);
    // An empty string is a request like any other: it must empty the clipboard, not be dropped.
    QYPasteManager::pasteStringToForegroundApp(QString(), 0.3);
    EXPECT_EQ(clipboard->text(), QStringLiteral("old")); // nothing before the delay
    QStringList seen;
    // Declared after the list, so it is destroyed first and ends the connection before the list
    // the lambda refers to is gone.
    QObject context;
    QObject::connect(clipboard, &QClipboard::dataChanged, &context, [&] { seen.append(clipboard->text()); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("first"), QString()}));
    // Only plain text is left, empty for an empty string.
    EXPECT_FALSE(clipboard->mimeData()->hasHtml());
    // No X11 display here: the key press cannot be posted, and that is all that happens.
    EXPECT_FALSE(Environment::isAppTrustedForAccessibility());
}

TEST(PasteManager, AKeyPressReachesTheFocusedWindowOnX11) {
    if (qEnvironmentVariableIsSet(childVariable))
        GTEST_SKIP() << "runs in the parent";
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    QProcess child;
    // Starts from the parent's environment so that the child keeps its search paths, and adds only
    // the marker and the platform.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(environment);
    // Both streams are merged so that a failure here shows the child's whole output.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same test program again. The -a option picks a free display number, and the filter
    // limits the child to the X11 test.
    child.start(xvfb, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24"),
                       QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=PasteOnX11.*")});
    ASSERT_TRUE(child.waitForFinished(testsupport::longWaitMs));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is not enough, since a skipped test also exits with 0. It would then report 0
    // passed tests, not 1.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST(PasteOnX11, PasteFillsBothSelectionsAndReachesAWindowWithShiftInsert) {
    if (!qEnvironmentVariableIsSet(childVariable) || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the child under xvfb-run";
    EXPECT_TRUE(Environment::isAppTrustedForAccessibility());
    QPlainTextEdit target;
    KeyRecorder recorder;
    target.installEventFilter(&recorder);
    target.resize(300, 200);
    target.show();
    target.activateWindow();
    target.setFocus();
    // The key press goes to whichever window has the focus, so the paste must not be requested
    // before the target has it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return target.isActiveWindow() && target.hasFocus(); }));
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard->supportsSelection());
    // A different text goes in first, so the check below shows that the selection was replaced.
    clipboard->setText(QStringLiteral("older selection"), QClipboard::Selection);
    QYPasteManager::pasteStringToForegroundApp(QStringLiteral("pasted <text>"), 0.3);
    ASSERT_TRUE(testsupport::waitUntil([&] { return target.toPlainText() == QStringLiteral("pasted <text>"); }))
        << target.toPlainText().toStdString();
    // Terminals paste the primary selection on Shift+Insert, text fields the clipboard.
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard), QStringLiteral("pasted <text>"));
    EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("pasted <text>"));
    // The text can appear on the press, before the release has arrived, so the events are awaited
    // separately.
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.events.size() >= 2; }));
    EXPECT_EQ(recorder.events.at(0).first, QEvent::KeyPress);
    // The mask ignores other modifiers, but Shift has to be down and Control must not be.
    EXPECT_EQ(recorder.events.at(0).second & (Qt::ShiftModifier | Qt::ControlModifier), Qt::ShiftModifier);
    EXPECT_EQ(recorder.events.at(1).first, QEvent::KeyRelease);
    // On X11 a key event carries the modifiers held just before it, so Shift has to be let go
    // before Insert.
    EXPECT_FALSE(recorder.events.at(1).second & Qt::ShiftModifier);
}
