#include "platform/appkit/Command.h"
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "editor/TextView/QYThemeCompliantScrollView.h"
#include "platform/appkit/TextFinder.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"
#include "markdown/UI/QYMarkdownFindbarView.h"
#include "markdown/UI/QYMarkdownView.h"
#include "snippetview/Preview/QYPreviewFindController.h"
#include "snippetview/Preview/SnippetPreviewViewController.h"
#include "snippetview/QYSnippetViewController.h"
#include "tests/snippetview/SnippetViewTestSupport.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace snippetviewtest;

namespace {

class RecordingOwner : public QObject, public QYMarkdownFindbarViewDelegate {
public:
    void findbarViewFind(QYMarkdownFindbarView*, const QString& text, bool backwards) override {
        finds.append({text, backwards});
    }
    void findbarViewDidFinish(QYMarkdownFindbarView*) override { ++finished; }
    QList<std::pair<QString, bool>> finds;
    int finished = 0;
};

void pressEscape(QWidget* field) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
}

void showController(QYSnippetViewController& controller) {
    controller.setSnippetStoreHandler([](const QYSnippetList&) {});
    controller.resize(700, 500);
    controller.show();
}

QYSnippet::Ptr makeMarkdownSnippet(const QString& title) {
    const QYSnippet::Ptr snippet = makeSnippet(title, 1, 3);
    snippet->parts().first()->setLanguage(QYLanguage::languageWithIdentifier(QStringLiteral("MarkdownLexer")));
    return snippet;
}

// Fixes the theme for a test and gives back the one in force before.
class FixedTheme {
public:
    FixedTheme() : m_previous(Theme::themeManager().overridingThemeName()) {}
    ~FixedTheme() { apply(m_previous); }
    void use(const QString& identifier) { apply(identifier); }

private:
    static void apply(const std::optional<QString>& identifier) {
        Theme::themeManager().setOverridingThemeName(identifier);
        Theme::themeManager().postThemeDidChangeNotification(false);
    }
    std::optional<QString> m_previous;
};

} // namespace

TEST(QYMarkdownFindbarView, TypingFindsForwardsAndButtonsChooseTheDirection) {
    QYMarkdownFindbarView bar;
    RecordingOwner owner;
    bar.setDelegate(&owner);
    EXPECT_FALSE(bar.isSegmentedControlEnabled());
    bar.searchField()->setText(QStringLiteral("needle"));
    EXPECT_TRUE(bar.isSegmentedControlEnabled());
    bar.segmentButton(0)->click();
    bar.segmentButton(1)->click();
    bar.performSegmentedControlAction(7);
    const QList<std::pair<QString, bool>> expected{
        {QStringLiteral("needle"), false}, {QStringLiteral("needle"), true}, {QStringLiteral("needle"), false}};
    EXPECT_EQ(owner.finds, expected);

    // Clearing by hand sends one more find with the empty text and disables the control.
    bar.searchField()->clear();
    EXPECT_EQ(owner.finds.size(), 4);
    EXPECT_EQ(owner.finds.last(), std::make_pair(QString(), false));
    EXPECT_FALSE(bar.isSegmentedControlEnabled());
}

TEST(QYMarkdownFindbarView, EscapeClearsTextFirstAndThenCloses) {
    QYMarkdownFindbarView bar;
    RecordingOwner owner;
    bar.setDelegate(&owner);
    bar.searchField()->setText(QStringLiteral("x"));
    EXPECT_FALSE(bar.doCommandBySelector(platform::TextCommand::CancelOperation));
    pressEscape(bar.searchField());
    EXPECT_TRUE(bar.searchField()->text().isEmpty());
    EXPECT_FALSE(bar.isSegmentedControlEnabled());
    EXPECT_EQ(owner.finished, 0);
    pressEscape(bar.searchField());
    EXPECT_EQ(owner.finished, 1);
    EXPECT_FALSE(bar.doCommandBySelector(platform::TextCommand::InsertNewline));
    bar.done();
    EXPECT_EQ(owner.finished, 2);
}

TEST(QYMarkdownFindbarView, ABarWhoseOwnerWentIgnoresEverything) {
    QYMarkdownFindbarView bar;
    {
        RecordingOwner owner;
        bar.setDelegate(&owner);
    }
    EXPECT_EQ(bar.delegate(), nullptr);
    bar.searchField()->setText(QStringLiteral("x")); // nothing to crash on
    bar.performSegmentedControlAction(1);
    bar.done();
    bar.searchField()->clear();
    EXPECT_TRUE(bar.doCommandBySelector(platform::TextCommand::CancelOperation));
}

TEST(PreviewFind, FindOpensTheBarAboveAVisiblePreviewAndDoneClosesIt) {
    registerDefaultUserDefaults();
    QYSnippetViewController controller;
    showController(controller);
    const QYSnippet::Ptr snippet = makeMarkdownSnippet(QStringLiteral("Doc"));
    select({snippet});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller.displayedSnippet() == snippet; }));
    QAction find;
    platform::setCommand(&find, platform::CommandId::PerformFindPanelAction);
    if (controller.isPreviewerVisible())
        controller.togglePreview();
    EXPECT_FALSE(controller.validateMenuItem(&find));

    controller.togglePreview();
    ASSERT_TRUE(controller.isPreviewerVisible());
    EXPECT_TRUE(controller.validateMenuItem(&find));
    controller.performFindPanelAction();
    QYPreviewFindController* finder = controller.previewFindController();
    ASSERT_TRUE(finder);
    EXPECT_TRUE(finder->isFindbarVisible());
    EXPECT_LT(finder->findbar()->geometry().top(), controller.markdownView()->geometry().top());
    // One line above the page, not a panel over it.
    testsupport::processEvents();
    EXPECT_EQ(finder->findbar()->height(), finder->findbar()->sizeHint().height());
    type(finder->findbar()->searchField(), QStringLiteral("ab"));
    EXPECT_EQ(finder->lastSearch(), QStringLiteral("ab"));
    EXPECT_EQ(finder->searchCount(), 2);
    finder->findbar()->done();
    EXPECT_FALSE(finder->isFindbarVisible());

    // The bar counts what the page found; another snippet closes it.
    controller.performFindPanelAction();
    finder->findbar()->searchField()->setText(QStringLiteral("print"));
    const QRegularExpression count(QStringLiteral("^[123] of 3$"));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        // The page may still be loading: ask again until it has the text.
        if (!count.match(finder->findbar()->statusLabel()->text()).hasMatch())
            finder->findbar()->searchFieldDidChange();
        testsupport::processEvents();
        return count.match(finder->findbar()->statusLabel()->text()).hasMatch();
    })) << finder->findbar()->statusLabel()->text().toStdString();
    const QYSnippet::Ptr other = makeMarkdownSnippet(QStringLiteral("Other"));
    select({other});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller.displayedSnippet() == other; }));
    EXPECT_FALSE(finder->isFindbarVisible());
    controller.togglePreview();
}

// The preview shown follows a change of theme at once, in the colours of its text, not only when
// another snippet is shown.
TEST(PreviewTheme, AShownPreviewFollowsAThemeChange) {
    registerDefaultUserDefaults();
    FixedTheme theme;
    theme.use(QStringLiteral("systemMaterialLight"));
    QYSnippetViewController controller;
    showController(controller);
    const QYSnippet::Ptr snippet = makeMarkdownSnippet(QStringLiteral("Doc"));
    select({snippet});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller.displayedSnippet() == snippet; }));
    if (!controller.isPreviewerVisible())
        controller.togglePreview();
    QYMarkdownView* view = controller.markdownView();
    ASSERT_TRUE(view);
    const auto textColour = [&] {
        QString colour;
        bool done = false;
        view->evaluateJavaScript(QStringLiteral("document.body.firstElementChild ?"
                                                " getComputedStyle(document.body.firstElementChild).color : ''"),
                                 [&](const QVariant& value) {
                                     colour = value.toString();
                                     done = true;
                                 });
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; }));
        return colour;
    };
    const auto rgb = [](const QColor& c) {
        return QStringLiteral("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
    };
    const QString light = rgb(Theme::current()->foregroundColor().toQColor());
    ASSERT_TRUE(testsupport::waitUntil([&] { return textColour() == light; })) << textColour().toStdString();

    for (const char* identifier : {"systemMonokai", "systemMaterialLight", "systemDusk"}) {
        theme.use(QString::fromLatin1(identifier));
        const QString expected = rgb(Theme::current()->foregroundColor().toQColor());
        EXPECT_TRUE(testsupport::waitUntil([&] { return textColour() == expected; }))
            << identifier << ": " << textColour().toStdString() << " for " << expected.toStdString();
    }
    EXPECT_EQ(controller.displayedSnippet(), snippet);
}

TEST(EditorFindBar, FollowsTheThemeAndReusesItsBackground) {
    registerDefaultUserDefaults();
    FixedTheme theme;
    theme.use(QStringLiteral("systemMaterialLight")); // no tinted bar
    QYSnippetViewController controller;
    showController(controller);
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Code"), 1, 3);
    select({snippet});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller.displayedSnippet() == snippet; }));

    // Edit > Find > Find… in the editor opens the editor's bar, not the preview's.
    QAction find;
    platform::setCommand(&find, platform::CommandId::PerformFindPanelAction);
    find.setProperty("tag", int(platform::TextFinder::ShowFindInterface));
    EXPECT_TRUE(controller.editorView()->validateMenuItem(&find));
    EXPECT_FALSE(controller.validateMenuItem(&find)); // the preview is hidden
    controller.editorView()->performFindPanelAction(&find);
    QYThemeCompliantScrollView* frame = controller.editViewScrollView();
    ASSERT_TRUE(frame->isFindBarVisible());
    QWidget* box = frame->findBarBackgroundBox();
    ASSERT_TRUE(box);
    const auto boxColour = [&] { return box->grab().toImage().pixel(2, 2); };
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(frame->findBar()->effectView()->isVisibleTo(frame->findBar()));
    EXPECT_EQ(boxColour(), Theme::current()->editorBackgroundColor().toQColor().rgb());

    // A theme with a tinted bar shows the standard background; switching back reuses the box.
    theme.use(QStringLiteral("systemMojaveDark"));
    EXPECT_FALSE(box->isVisibleTo(frame->findBar()));
    EXPECT_TRUE(frame->findBar()->effectView()->isVisibleTo(frame->findBar()));
    theme.use(QStringLiteral("systemDusk"));
    EXPECT_EQ(frame->findBarBackgroundBox(), box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(boxColour(), Theme::current()->editorBackgroundColor().toQColor().rgb());

    // The assistant's frames take the assistant's background.
    frame->setUseAssistantTheme(true);
    frame->themeDidUpdate();
    EXPECT_EQ(boxColour(), Theme::current()->assistantBackgroundColor().toQColor().rgb());
}

TEST(PreviewCodeFind, TheReadOnlyCodeViewFindsButNeverReplaces) {
    registerDefaultUserDefaults();
    SnippetPreviewViewController preview;
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Read"), 1, 4);
    preview.setSnippet(snippet);
    preview.snippetDidChange();
    preview.resize(500, 400);
    preview.show();
    QYSyntaxHighlightedTextView* code = preview.textView();
    const QString word = code->string().section(QLatin1Char(' '), 0, 0).trimmed();
    ASSERT_FALSE(word.isEmpty());
    QAction item;
    platform::setCommand(&item, platform::CommandId::PerformFindPanelAction);
    const auto enabled = [&](int tag) {
        item.setProperty("tag", tag);
        return code->validateMenuItem(&item);
    };
    EXPECT_TRUE(enabled(platform::TextFinder::ShowFindInterface));
    EXPECT_FALSE(enabled(platform::TextFinder::ShowReplaceInterface));
    QKeyEvent findKey(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
    QApplication::sendEvent(code, &findKey);
    platform::TextFinder* finder = code->textFinder();
    ASSERT_TRUE(finder->isFindBarVisible());
    EXPECT_FALSE(finder->findBar()->replaceToggle()->isVisibleTo(finder->findBar()));
    finder->findBar()->searchField()->setText(word);
    ASSERT_TRUE(testsupport::waitUntil([&] { return finder->isSearchComplete(); }));
    EXPECT_FALSE(finder->matches().empty());
    EXPECT_FALSE(enabled(platform::TextFinder::ReplaceAll));
}
