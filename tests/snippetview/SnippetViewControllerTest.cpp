#include "../common/TestSupport.h"
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "library/QYSnippet.h"
#include "snippetview/QYSnippetViewController.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

class BusRecorder : public QYMulticastDelegate {
public:
    void snippetContentDidChange(const QYEventSender&, const std::shared_ptr<QYSnippet>& snippet) override {
        changed.append(snippet);
    }
    void displayedFragmentDidChange(const QYEventSender&, const std::shared_ptr<QYSnippetPart>& fragment,
                                    const std::shared_ptr<QYSnippet>&) override {
        displayed.append(fragment);
    }
    QList<std::shared_ptr<QYSnippet>> changed;
    QList<std::shared_ptr<QYSnippetPart>> displayed;
};

QYSnippet::Ptr makeSnippet(const QString& content) {
    auto snippet = std::make_shared<QYSnippet>(QStringLiteral("S"), QString());
    snippet->parts().first()->setContent(content);
    snippet->parts().first()->setLanguage(QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer")));
    return snippet;
}

} // namespace

TEST(SnippetViewControllerTest, ShowsTheSelectedFragmentAndSavesWhatIsTyped) {
    registerDefaultUserDefaults();
    BusRecorder recorder;
    QYMulticastDelegateHandler& bus = QYMulticastDelegateHandler::globalHandler();
    bus.addDelegate(&recorder);
    QYSnippetViewController controller;
    controller.resize(600, 400);
    controller.show();

    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("print(1)\n"));
    const QYSnippetPart::Ptr fragment = snippet->parts().first();
    bus.noteSnippetSelectionChanged({snippet}, QString(), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller.displayedPart() == fragment; }));
    QYSyntaxHighlightedTextView* editor = controller.editor();
    EXPECT_EQ(editor->string(), fragment->content());
    EXPECT_EQ(editor->cacheIdentifier(), fragment->UUID());
    EXPECT_NE(editor->lineNumberView(), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.displayed.contains(fragment); }));

    editor->moveCursor(QTextCursor::End);
    for (const QChar c : QStringLiteral("# typed")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key(c.toUpper().unicode()), Qt::NoModifier, QString(c));
        QApplication::sendEvent(editor, &press);
    }
    EXPECT_EQ(fragment->content(), QStringLiteral("print(1)\n# typed"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.changed.contains(snippet); }));

    // Several snippets: nothing is shown, and the bus hears of it.
    bus.noteSnippetSelectionChanged({snippet, makeSnippet(QString())}, QString(), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller.displayedPart() == nullptr; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.displayed.contains(nullptr); }));
    bus.removeDelegate(&recorder);
}
