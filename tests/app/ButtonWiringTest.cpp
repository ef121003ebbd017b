// The buttons of the main window and the assistant's menus, used as a person uses them: each button
// clicked (or held, where holding shows its menu), each menu item clicked, and what it must
// change checked from its row.
#include "QuilleryKit/AppShell/ExternalURLLauncher.h"
#include "editor/LanguageDetection/LanguageDetector.h"
#include "quickaccess/QYMenubarPanel.h"
#include "quickaccess/QYMenubarPanelController.h"
#include "quickaccess/QYMenubarTableView.h"
#include "quickaccess/QuickAccessServices.h"
#include "search/UI/QYSearchView.h"
#include "snippetview/Preview/SnippetPreviewPopoverManager.h"
#include "tests/app/WiringSupport.h"

#include <QToolButton>

// Inside the helpers' namespace: the test files are built together, and other files have
// helpers of the same names.
namespace wiring {

namespace {

// A button's menu that shows while the press is held (a click does the button's own action):
// pressed, the menu used once it is up, closed, then released.
std::function<void(const std::function<void(QMenu*)>&)> heldButtonMenu(std::function<QAbstractButton*()> button) {
    return [button](const std::function<void(QMenu*)>& use) {
        QPointer<QAbstractButton> target;
        const bool opened = useMenuOpenedBy(
            [&] {
                target = button();
                QTest::mousePress(target, Qt::LeftButton, {}, target->rect().center());
            },
            use,
            [&] {
                if (target)
                    QTest::mouseRelease(target, Qt::LeftButton, {}, target->rect().center());
            });
        EXPECT_TRUE(opened) << "no menu popped up";
    };
}

template <typename T>
T* childNamed(QObject* parent, const char* name) {
    return parent->findChild<T*>(QLatin1String(name));
}

class ButtonWiring : public WiringFixture {
protected:
    void SetUp() override {
        WiringFixture::SetUp();
        ExternalURLLauncher::shared().setURLOpener([this](const QUrl& url) { m_opened.append(url); });
        // The program gives a guess five seconds; a sanitizer build beside a compile can take longer
        // to load the model, and what this test checks is the wiring, not the detector's speed.
        m_detectorTimeout = LanguageDetector::shared().timeout();
        LanguageDetector::shared().setTimeout(double(testsupport::longWait.count()) / 1000);
    }
    void TearDown() override {
        LanguageDetector::shared().setTimeout(m_detectorTimeout);
        ExternalURLLauncher::shared().setURLOpener({});
        WiringFixture::TearDown();
    }
    // The snippet (code or Markdown) shown afresh, the editor focused, no search, nothing else open.
    void prepare(const QYSnippet::Ptr& snippet) {
        QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
        if (!settings.showSidebar())
            m_delegate->toggleSidebar(nullptr);
        settings.setUseSoftWrap(false);
        settings.setSearchScopeTitleOnly(false);
        settings.setSearchIngoresCase(true);
        settings.setSearchUsesFuzzy(true);
        settings.setSearchArrangeByRelevance(true);
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window != m_window.get() && !qobject_cast<QMenu*>(window))
                window->close();
        if (QApplication::activeWindow() != m_window.get())
            activateMainWindow();
        if (list()->isSearching())
            list()->beginSearch(QString());
        freshen();
        show(snippet);
        view()->loadSnippet(snippet, 0);
        if (snippet == m_markdown) {
            QAction mode;
            mode.setProperty("representedObject", 1);
            view()->updateMarkdownPreviewModeAndStartPreviewIfNecessary(&mode);
            testsupport::waitUntil([this] { return view()->isPreviewerVisible(); });
        }
        focusEditor();
    }
    QList<QUrl> m_opened;
    double m_detectorTimeout = 0;
};

} // namespace

// The list's and the snippet view's buttons, each clicked; the menus they show, item by item.
TEST_F(ButtonWiring, EachButtonAndItsMenuDoWhatTheirRowsSay) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    int alertsAsked = 0;
    view()->setAlertRunner([&](QMessageBox*) {
        ++alertsAsked;
        return 1001;
    });
    int filePanels = 0;
    view()->setOpenPanelRunner([&](QWidget*) {
        ++filePanels;
        return QList<QUrl>();
    });
    view()->setURLOpener([this](const QUrl& url) {
        m_opened.append(url);
        return true;
    });
    const auto editor = [this] { return view()->editor(); };
    const auto snippets = [this] { return changes([this] { return m_library->store().snippets().size(); }, "snippet count"); };
    const auto fragments = [this] { return changes([this] { return view()->displayedSnippet()->parts().size(); }, "fragment count"); };
    const auto searchOption = [&settings](int) {
        return changes([&settings] {
            return QList<bool>{settings.searchScopeTitleOnly(), settings.searchIngoresCase(), settings.searchUsesFuzzy(),
                               settings.searchArrangeByRelevance()};
        }, "search options");
    };

    struct Button {
        const char* name;
        std::function<QAbstractButton*()> button;
        QYSnippet::Ptr shown;
        Effect effect;
        std::function<void()> before = {};
    };
    const QList<Button> buttons{
        {"list's new snippet", [this] { return childNamed<QToolButton>(list(), "addButton"); }, m_code, snippets()},
        {"list's clear search", [this] { return childNamed<QToolButton>(list(), "clearButton"); }, m_code,
         changes([this] { return list()->isSearching(); }, "search"),
         [this] {
             list()->beginSearch(QStringLiteral("Wiring"));
             testsupport::waitUntil([this] { return list()->isSearching(); });
         }},
        {"snippet's add", [this] { return childNamed<QAbstractButton>(view(), "addButton"); }, m_code, fragments()},
        {"snippet's copy", [this] { return childNamed<QAbstractButton>(view(), "copyButton"); }, m_code,
         clipboardIs([](const QString& text) { return text == QStringLiteral("print('zebracorn one')\n"); })},
        {"language", [this] { return static_cast<QAbstractButton*>(view()->languageButton()); }, m_code, opens()},
        {"preview", [this] { return static_cast<QAbstractButton*>(view()->previewButton()); }, m_markdown,
         changes([this] { return view()->isPreviewerVisible(); }, "preview")},
    };
    QStringList failed;
    for (const Button& button : buttons) {
        prepare(button.shown);
        if (button.before)
            button.before();
        QAbstractButton* target = button.button();
        if (!target || !target->isVisible() || !target->isEnabled()) {
            failed.append(QStringLiteral("%1: not there to click").arg(QLatin1String(button.name)));
            continue;
        }
        const Outcome outcome = button.effect(nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        settle();
        if (const QString wrong = outcome(); !wrong.isEmpty())
            failed.append(QStringLiteral("%1: %2").arg(QLatin1String(button.name), wrong));
    }

    QStringList missing;
    walkMenu({QStringLiteral("search options"), [this] { prepare(m_code); },
              buttonMenu([this] { return childNamed<QAbstractButton>(list(), "searchOptionsButton"); }),
              {
                  {"Search Snippet Content", on(searchOption(1))},
                  {"Ignore Case", on(searchOption(2))},
                  {"Fuzzy Search", on(searchOption(3))},
                  {"Sort by Relevance", on(searchOption(4))},
                  {"Insert Filter", on(filterListShows())},
              }},
             failed, missing);
    walkMenu({QStringLiteral("add"), [this] { prepare(m_code); },
              heldButtonMenu([this] { return childNamed<QAbstractButton>(view(), "addButton"); }),
              {
                  {"Add Tags", on(changes([this] { return view()->isTagViewVisible(); }, "tag field"))},
                  {"Add Notes", on(changes([this] { return view()->isNotesViewVisible(); }, "notes field"))},
                  {"New Fragment", on(fragments())},
                  {"Add Attachments…", on(changes([&] { return filePanels; }, "file panel"))},
                  {"New Fragment from Clipboard", on([&](QAction* item) {
                       QApplication::clipboard()->setText(QStringLiteral("from the clipboard"));
                       return fragments()(item);
                   })},
              }},
             failed, missing);
    const std::map<QString, Row> moreRows{
        {"Open in New Window", on(opens())},
        {"Detect Language", on([this, editor](QAction*) -> Outcome {
             view()->setSyntaxColoringMode(QYLanguage::plainTextLanguage());
             editor()->setPlainText(QStringLiteral("#include <stdio.h>\nint main(void) { printf(\"hi\"); return 0; }\n"));
             return changes([this] { return view()->displayedPart()->language()->identifier(); }, "language")(nullptr);
         })},
        {"Soft Wrap", on(changes([&settings, editor] { return std::pair(settings.useSoftWrap(), editor()->lineWrapMode()); },
                                 "soft wrap"))},
        {"Bigger", on(changes([editor] { return editor()->font().pointSizeF(); }, "editor font"))},
        {"Smaller", on(changes([editor] { return editor()->font().pointSizeF(); }, "editor font"))},
        // Back from a size made bigger first.
        {"Actual Size", on([this, editor](QAction*) -> Outcome {
             QAction bigger;
             bigger.setProperty("tag", int(QYSnippetViewController::ZoomBigger));
             view()->zoomEditor(&bigger);
             return changes([editor] { return editor()->font().pointSizeF(); }, "editor font")(nullptr);
         })},
        {"Font", on(opens())},
        // A code fragment has no HTML to export.
        {"Export HTML…", off},
    };
    walkMenu({QStringLiteral("more, code"), [this] { prepare(m_code); },
              heldButtonMenu([this] { return childNamed<QAbstractButton>(view(), "moreButton"); }), moreRows},
             failed, missing);
    walkMenu({QStringLiteral("share"), [this] { prepare(m_code); },
              buttonMenu([this] { return childNamed<QAbstractButton>(view(), "shareButton"); }),
              {{"Email", on([this](QAction*) -> Outcome {
                  const qsizetype before = m_opened.size();
                  return [this, before] {
                      return m_opened.size() > before && m_opened.last().scheme() == QLatin1String("mailto")
                                 ? QString()
                                 : QStringLiteral("no mail message");
                  };
              })}}},
             failed, missing);
    EXPECT_TRUE(missing.isEmpty()) << "items without a row:\n" << missing.join(u'\n').toStdString();
    EXPECT_TRUE(failed.isEmpty()) << failed.join(u'\n').toStdString();
}

namespace {

// The assistant's panel over the same library, its services reaching this test's main window.
class AssistantWiring : public WiringFixture {
protected:
    void SetUp() override {
        WiringFixture::SetUp();
        m_delegate->installQuickAccessServices();
        m_panel = std::make_unique<QYMenubarPanelController>();
        m_panel->loadWindow();
    }
    void TearDown() override {
        if (m_panel && m_panel->isShown())
            m_panel->closePanel();
        m_panel.reset();
        QuickAccessServices::shared() = QuickAccessServices();
        WiringFixture::TearDown();
    }
    // The panel open on its search pane (or its new-snippet pane), nothing else open.
    void open(bool search) {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window != m_window.get() && window != m_panel->window() &&
                !qobject_cast<QMenu*>(window))
                window->close();
        freshen();
        // A window closed just now hands the activation on, and the panel closes when it loses
        // it: opened (again) and activated until it is both. A panel fading out is left to finish
        // closing first: activated meanwhile, it would be hidden as the focus window, and the
        // headless platform, which tells of no focus leaving a hidden window, would keep it as
        // such, so that no later request could activate it again.
        ASSERT_TRUE(testsupport::waitUntil([this] {
            if (m_panel->isClosing())
                return false;
            if (!m_panel->isShown())
                m_panel->openPanel();
            else if (QApplication::activeWindow() != m_panel->window())
                m_panel->window()->activateWindow();
            return m_panel->isShown() && QApplication::activeWindow() == m_panel->window();
        }));
        if (search)
            m_panel->switchToSearchPane();
        else
            m_panel->switchToNewSnippetPane();
    }
    std::unique_ptr<QYMenubarPanelController> m_panel;
};

} // namespace

// The gear menu, the search options, a row's menu and the new-snippet pane's folder and language
// menus, each item clicked.
TEST_F(AssistantWiring, EachMenuItemDoesWhatItsRowSays) {
    QStringList failed, missing;
    const auto searchOption = [](int tag) {
        return on(changes([tag] { return QYMenubarPanelController::searchScopeItemChecked(tag); }, "search option"));
    };
    walkMenu({QStringLiteral("gear"),
              [this] {
                  open(true);
                  m_window->hide();
              },
              buttonMenu([this] { return childNamed<QAbstractButton>(m_panel->window(), "actionButton"); }),
              {
                  {"Show Main Window", on(changes([this] { return m_window->isVisible(); }, "main window"))},
                  {"Preferences…", on(opens())},
              }},
             failed, missing);
    if (!m_window->isVisible())
        m_window->show();
    walkMenu({QStringLiteral("search options"), [this] { open(true); },
              buttonMenu([this] { return childNamed<QAbstractButton>(m_panel->window(), "searchOptionButton"); }),
              {
                  {"Search Snippet Content", searchOption(1)},
                  {"Ignore Case", searchOption(2)},
                  {"Fuzzy Search", searchOption(3)},
                  {"Sort by Relevance", searchOption(4)},
                  {"Insert Filter", on(filterListShows())},
              }},
             failed, missing);
    // The row of the code snippet.
    const auto codeRow = [this] { return int(m_panel->filteredResult().indexOf(m_code)); };
    walkMenu({QStringLiteral("row"),
              [&] {
                  open(true);
                  ASSERT_GE(codeRow(), 0);
              },
              rightClickMenu([this] { return m_panel->tableView()->viewport(); },
                             [&] { return m_panel->tableView()->visualRect(m_panel->tableView()->model()->index(codeRow(), 0)).center(); }),
              {
                  {"Preview", on(changes([this] { return m_panel->popoverManager()->isStandardPopoverShown(); }, "preview"))},
                  // Shown in the main window in place of the note shown there.
                  {"Open", on([this](QAction*) -> Outcome {
                       sidebar()->openSnippet(m_markdown, QString());
                       settle();
                       return [this] {
                           return testsupport::waitUntil([this] { return view()->displayedSnippet() == m_code; })
                                      ? QString()
                                      : QStringLiteral("not shown in the main window");
                       };
                   })},
                  {"Copy", on(clipboardIs([](const QString& text) { return text.contains(QStringLiteral("zebracorn")); }))},
              }},
             failed, missing);
    walkMenu({QStringLiteral("new snippet's folder"), [this] { open(false); },
              buttonMenu([this] { return static_cast<QAbstractButton*>(m_panel->categoryButton()); }),
              {{"*", on(changes([this] { return m_panel->newSnippetFolderUUID(); }, "folder"))}}},
             failed, missing);
    walkMenu({QStringLiteral("new snippet's language"), [this] { open(false); },
              buttonMenu([this] { return static_cast<QAbstractButton*>(m_panel->languageSelector()); }),
              {{"*", on(changes([this] { return m_panel->newSnippetLanguage(); }, "language"))},
               // The languages' preferences, to make more of them active.
               {"More…", on(opens())}}},
             failed, missing);
    EXPECT_TRUE(missing.isEmpty()) << "items without a row:\n" << missing.join(u'\n').toStdString();
    EXPECT_TRUE(failed.isEmpty()) << failed.join(u'\n').toStdString();
}

} // namespace wiring
