// The assistant's new-snippet pane: the folder and language menus and adding a snippet.
#include "QuickAccessTestSupport.h"
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "library/QYCategoryNode.h"
#include "quickaccess/QYMenubarManager.h"
#include "quickaccess/QYMenubarPanelController.h"
#include "quickaccess/QYMenubarSnippetTitleFieldCell.h"
#include "quickaccess/QuickAccessServices.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quickaccesstest;
using Controller = QYMenubarPanelController;

namespace {

// The visible entries of a menu: titles, "-" for a separator.
QStringList entries(const QMenu* menu) {
    QStringList result;
    for (const QAction* action : menu->actions()) {
        // The folder menu's first action is the title item, yet the expected list starts with
        // "Work", so hidden actions have to be left out.
        if (!action->isVisible())
            continue;
        result.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return result;
}

// Titles are compared trimmed because subfolder entries carry leading spaces. The first visible
// match wins, and nullptr means there is none, which the deleted-folder test relies on.
QAction* item(const QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions())
        if (action->isVisible() && action->text().trimmed() == title)
            return action;
    return nullptr;
}

// Collects every checked entry, so a comparison with a one-element list shows both that the right
// entry is checked and that no other one is.
QStringList checked(const QMenu* menu) {
    QStringList result;
    for (const QAction* action : menu->actions())
        if (action->isVisible() && action->isChecked())
            result.append(action->text().trimmed());
    return result;
}

// Registers itself with the global handler for as long as it lives. The handler outlasts the test,
// so the destructor has to take the recorder out again.
struct SnippetRecorder : QYMulticastDelegate {
    SnippetRecorder() { QYMulticastDelegateHandler::globalHandler().addDelegate(this); }
    ~SnippetRecorder() override { QYMulticastDelegateHandler::globalHandler().removeDelegate(this); }
    void snippetDidAdd(const QYEventSender&, const std::shared_ptr<QYSnippet>& snippet) override {
        added.append(snippet);
    }
    QList<QYSnippet::Ptr> added;
};

// The store is declared before the controller, so it is built first and destroyed last. The
// constructor then goes from loading the package to loading the window to showing the pane.
struct PaneFixture {
    browsertest::FixtureStore fixture;
    Controller controller;
    PaneFixture() {
        fixture.store->snippets(); // loads the package
        controller.loadWindow();
        controller.switchToNewSnippetPane();
    }
    // Gives an empty string when no language is set, so a comparison fails instead of
    // dereferencing null.
    QString language() const {
        return controller.newSnippetLanguage() ? controller.newSnippetLanguage()->displayName() : QString();
    }
    // Emits the menu's own signal instead of triggering the action. Qt therefore does not toggle
    // the action itself, and the check marks the tests see have to come from the controller. The
    // folder must be a visible entry, or the signal carries nullptr.
    void choose(const QString& folder) { controller.categoryMenu()->triggered(item(controller.categoryMenu(), folder)); }
    void pick(const QString& language) {
        controller.languageMenu()->triggered(item(controller.languageMenu(), language));
    }
    // Inserts at the cursor and keeps what is already there, so a test that wants only the new
    // text clears the view first.
    void type(const QString& text) { controller.contentTextView()->insertPlainText(text); }
};

} // namespace

TEST(AssistantNewSnippet, FolderMenuAndFolderLanguages) {
    PaneFixture f;
    QMenu* menu = f.controller.categoryMenu();
    EXPECT_EQ(menu->actions().first(), f.controller.currentCategoryMenuItem());
    EXPECT_EQ(f.controller.currentCategoryMenuItem()->property("tag").toInt(), Controller::TitleItemTag);
    QStringList trimmed;
    for (const QString& entry : entries(menu))
        trimmed.append(entry.trimmed());
    EXPECT_EQ(trimmed, (QStringList{"Work", "Python", "Scripts", "Personal", "-", "Uncategorized"}));
    // Scripts lies under Python, which lies under a root folder, so roots count as level 0. The
    // indentation is part of the action's text.
    EXPECT_EQ(item(menu, "Scripts")->text(), QString(8, u' ') + "Scripts"); // level 2
    EXPECT_EQ(f.controller.categoryButton()->text(), "Folder: Uncategorized");
    EXPECT_EQ(checked(menu), QStringList{"Uncategorized"});

    // A folder's default language follows the folder until a language is picked by hand.
    struct Step {
        const char* folder;   // chosen folder, or nullptr
        const char* language; // picked by hand, or nullptr
        const char* expected;
    };
    // The rows build on one another. "Personal" gives Plain Text in the second row but Python in
    // the last, because the pick in between makes the language stick.
    const QList<Step> steps{
        {"Python", nullptr, "Python"},
        {"Personal", nullptr, "Plain Text"},
        {"Python", nullptr, "Python"},
        {"Uncategorized", nullptr, "Plain Text"},
        {nullptr, "Python", "Python"},
        {"Personal", nullptr, "Python"},
    };
    for (const Step& step : steps) {
        if (step.folder) {
            f.choose(step.folder);
            EXPECT_EQ(f.controller.categoryButton()->text(), QStringLiteral("Folder: ") + step.folder);
            EXPECT_EQ(checked(menu), QStringList{step.folder});
        }
        if (step.language)
            f.pick(step.language);
        // The language shows in four places: the controller, the editor, the selector's text and
        // the menu's check mark. Each step checks that they agree.
        EXPECT_EQ(f.language(), step.expected) << (step.folder ? step.folder : step.language);
        EXPECT_EQ(f.controller.contentTextView()->language()->displayName(), step.expected);
        EXPECT_EQ(f.controller.languageSelector()->text(), step.expected);
        EXPECT_EQ(checked(f.controller.languageMenu()), QStringList{step.expected});
    }
    // Set by the pick in the sixth step; choosing "Personal" afterwards must not clear it.
    EXPECT_TRUE(f.controller.languageChanged());
}

// Where the folder has no default language, the form starts with the default language of new
// snippets, and follows that setting until a language is picked by hand.
TEST(AssistantNewSnippet, FoldersWithoutALanguageUseTheDefaultLanguageSetting) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    // Set before the fixture is built, because the first checks expect the pane to start with
    // Ruby.
    settings.setDefaultLanguageIdentifier(QStringLiteral("RubyLexer"));
    // The settings object is shared by the tests, so the destructor resets it even when an ASSERT
    // leaves the test early. Being declared before the fixture, it runs after the pane is gone.
    struct Restore {
        QYUserDefaults& settings;
        ~Restore() { settings.setDefaultLanguageIdentifier(std::nullopt); }
    } restore{settings};
    PaneFixture f;
    EXPECT_EQ(f.language(), "Ruby");
    EXPECT_EQ(f.controller.contentTextView()->language()->displayName(), "Ruby");
    EXPECT_EQ(checked(f.controller.languageMenu()), QStringList{"Ruby"});

    struct Step {
        const char* folder;      // chosen folder, or nullptr
        const char* setting;     // new default language setting, or nullptr
        const char* picked;      // picked by hand, or nullptr
        const char* expected;
    };
    // With "Uncategorized" chosen, the fourth row's new setting reaches the pane at once. In the
    // fifth, Python is picked and the setting then goes to Ruby, but the pane stays on Python. The
    // last row shows that a folder without a language does not undo the pick either.
    const QList<Step> steps{
        {"Python", nullptr, nullptr, "Python"},
        {"Personal", nullptr, nullptr, "Ruby"},
        {"Uncategorized", nullptr, nullptr, "Ruby"},
        {nullptr, "PythonLexer", nullptr, "Python"},
        {nullptr, "RubyLexer", "Python", "Python"},
        {"Personal", "RubyLexer", nullptr, "Python"},
    };
    for (const Step& step : steps) {
        if (step.folder)
            f.choose(step.folder);
        // The pick comes before the setting so that the fifth row tests a setting changed after a
        // pick. The other way round, the pick would give Python whether or not it held back the
        // setting.
        if (step.picked)
            f.pick(step.picked);
        if (step.setting) {
            settings.setDefaultLanguageIdentifier(QString::fromLatin1(step.setting));
            browsertest::deliver();
        }
        EXPECT_EQ(f.language(), step.expected) << (step.folder ? step.folder : step.setting);
        EXPECT_EQ(f.controller.contentTextView()->language()->displayName(), step.expected);
        EXPECT_EQ(checked(f.controller.languageMenu()), QStringList{step.expected});
    }

    // After an addition, the hand-picked choice no longer holds back the setting.
    SnippetRecorder recorder;
    f.type("puts 1");
    f.controller.addSnippetButton()->click();
    browsertest::deliver();
    // An ASSERT, since first() on an empty list is not allowed.
    ASSERT_EQ(recorder.added.size(), 1);
    // The setting is still Ruby here, so Python can only come from the pick.
    EXPECT_EQ(recorder.added.first()->fragmentAtIndex(0)->language()->displayName(), "Python");
    // Without a setting the default is Plain Text. Had the pick survived the addition, the pane
    // would still show Python.
    settings.setDefaultLanguageIdentifier(std::nullopt);
    browsertest::deliver();
    EXPECT_EQ(f.language(), "Plain Text");
}

TEST(AssistantNewSnippet, LanguageMenuOrder) {
    PaneFixture f;
    QStringList list = entries(f.controller.languageMenu());
    // Guards the index arithmetic below, which would go negative with fewer than three entries.
    ASSERT_GE(list.size(), 3);
    EXPECT_EQ(list.last(), "More…");
    EXPECT_EQ(list.at(list.size() - 2), "Plain Text");
    EXPECT_EQ(list.at(list.size() - 3), "-");
    // Leaves out the separator, "Plain Text" and "More…": of 10 entries, the first 7 are compared.
    const QStringList named = list.mid(0, list.size() - 3);
    QStringList sorted = named;
    // QString's operator< compares code units, so the expected order is case-sensitive and
    // independent of the locale.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a < b; });
    EXPECT_EQ(named, sorted);

    // A language that is not active stays listed while it is chosen.
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    // Remembered because the setting outlives this test; it is put back below.
    const bool wasActive = settings.activeLanguages().contains("PythonLexer");
    settings.setActiveStateForLanguage("PythonLexer", false);
    f.controller.updateLanguageMenuRebuild(true);
    // The language is chosen through the folder's default, since pick() can only reach a language
    // that is still in the menu.
    f.choose("Python");
    EXPECT_TRUE(entries(f.controller.languageMenu()).contains("Python"));
    EXPECT_EQ(entries(f.controller.languageMenu()).last(), "More…");
    // Rebuilding again with Python chosen shows that the rebuild itself keeps the inactive
    // language.
    f.controller.updateLanguageMenuRebuild(true);
    EXPECT_TRUE(entries(f.controller.languageMenu()).contains("Python"));
    settings.setActiveStateForLanguage("PythonLexer", wasActive);

    int opened = 0;
    // The callback holds a reference to a local variable, so the services have to be reset before
    // the test returns.
    QuickAccessServices::shared().openLanguagesPreferences = [&] { ++opened; };
    f.controller.languageMenu()->triggered(item(f.controller.languageMenu(), "More…"));
    EXPECT_EQ(opened, 1);
    // "More…" sits among the languages but is a command, so the chosen language has to stay.
    EXPECT_EQ(f.language(), "Python");
    QuickAccessServices::shared() = QuickAccessServices();
}

TEST(AssistantNewSnippet, AddingASnippet) {
    PaneFixture f;
    SnippetRecorder recorder;
    RecordedEvents events;
    QPushButton* add = f.controller.addSnippetButton();
    // The button depends on the content alone: a title is not enough, while three spaces of
    // content are.
    EXPECT_FALSE(add->isEnabled());
    f.controller.titleField()->setText("only a title");
    EXPECT_FALSE(add->isEnabled());
    f.type("   ");
    EXPECT_TRUE(add->isEnabled());
    f.controller.contentTextView()->clear();
    EXPECT_FALSE(add->isEnabled());

    f.choose("Python");
    // Overrides the folder's default, so the stored language shows that the pick wins over the
    // folder.
    f.pick("Plain Text");
    // Emptied to reach the fallback title checked below.
    f.controller.titleField()->clear();
    f.type("print(1)\n");
    // The count is compared with this one, so the test does not depend on how many snippets the
    // fixture holds.
    const qsizetype before = f.fixture.store->snippets().size();
    add->click();
    browsertest::deliver();
    ASSERT_EQ(f.fixture.store->snippets().size(), before + 1);
    ASSERT_EQ(recorder.added.size(), 1);
    const QYSnippet::Ptr snippet = recorder.added.first();
    EXPECT_EQ(snippet->title(), "untitled snippet");
    EXPECT_EQ(snippet->folderUUID(), browsertest::FolderPython);
    ASSERT_EQ(snippet->parts().size(), 1);
    EXPECT_EQ(snippet->fragmentAtIndex(0)->content(), "print(1)\n");
    EXPECT_EQ(snippet->fragmentAtIndex(0)->language()->displayName(), "Plain Text");
    EXPECT_EQ(events.count("Create Snippet"), 1);

    // The pane is emptied; the folder and language stay, the hand-picked state does not.
    EXPECT_TRUE(f.controller.titleField()->text().isEmpty());
    EXPECT_TRUE(f.controller.contentTextView()->toPlainText().isEmpty());
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(f.controller.languageChanged());
    EXPECT_EQ(f.controller.newSnippetFolderUUID(), browsertest::FolderPython);
    EXPECT_EQ(f.language(), "Plain Text");
    // Choosing the same folder again brings back its default language. With the hand-picked state
    // still set, the pane would have stayed on Plain Text.
    f.choose("Python");
    EXPECT_EQ(f.language(), "Python");
}

TEST(AssistantNewSnippet, DeletedFolderFallsBackToUncategorized) {
    PaneFixture f;
    SnippetRecorder recorder;
    // The folder about to be removed has to be the chosen one, or there would be nothing to fall
    // back from.
    f.choose("Scripts");
    EXPECT_EQ(f.controller.newSnippetFolderUUID(), browsertest::FolderScripts);
    QYCategoryNode::Ptr python;
    for (const auto& root : f.fixture.store->rootFolderNodes())
        for (const auto& child : root->childNodes())
            if (child->UUID() == browsertest::FolderPython)
                python = child;
    ASSERT_TRUE(python);
    // Fetched before the removal, because afterwards the parent no longer lists it and the
    // controller still has to be told which node went.
    const QYCategoryNode::Ptr scripts = python->childNodes().first();
    python->removeChildNode(scripts);
    // The test calls the handler itself, after the tree has changed, so that the controller finds
    // the folder already gone.
    f.controller.foldersDidRemove(nullptr, {scripts});
    EXPECT_EQ(f.controller.categoryButton()->text(), "Folder: Uncategorized");
    EXPECT_EQ(checked(f.controller.categoryMenu()), QStringList{"Uncategorized"});
    EXPECT_EQ(item(f.controller.categoryMenu(), "Scripts"), nullptr);

    // A rename shows at once, and choosing the folder names it.
    const QYCategoryNode::Ptr personal = f.fixture.store->rootFolderNodes().last();
    personal->setTitle(QStringLiteral("Home"));
    f.controller.folderDidRename(nullptr, personal);
    QStringList trimmed;
    for (const QString& entry : entries(f.controller.categoryMenu()))
        trimmed.append(entry.trimmed());
    // "Home" takes the place of "Personal" in the same position, and "Scripts" stays away.
    EXPECT_EQ(trimmed, (QStringList{"Work", "Python", "Home", "-", "Uncategorized"}));
    f.choose("Home");
    EXPECT_EQ(f.controller.categoryButton()->text(), "Folder: Home");
    f.choose("Uncategorized");
    f.type("x");
    f.controller.addSnippetButton()->click();
    browsertest::deliver();
    ASSERT_EQ(recorder.added.size(), 1);
    EXPECT_EQ(recorder.added.first()->folderUUID(), QYCategoryNode::UncategorizedUUID);
}

// No tray exists under the test platform: the icon is shown all the same, so that it docks into a
// tray that appears later, and the assistant still has its panel.
TEST(AssistantNewSnippet, TheIconIsShownBeforeAnyTrayExists) {
    browsertest::FixtureStore fixture;
    fixture.store->snippets();
    // A precondition: with a tray present, the checks below would say nothing about the case
    // without one.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    QYMenubarManager& manager = QYMenubarManager::defaultManager();
    manager.addMenubarIcon();
    // An ASSERT, because the next line dereferences the status item.
    ASSERT_TRUE(manager.hasMenubarIcon());
    EXPECT_TRUE(manager.statusItem()->isVisible());
    manager.removeMenubarIcon();
    EXPECT_FALSE(manager.hasMenubarIcon());

    // The icon goes when the application is about to quit, before the application object.
    manager.addMenubarIcon();
    // Queued, because quit() has no effect before the event loop runs. The check after exec() then
    // happens while the application object still exists.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    EXPECT_FALSE(manager.hasMenubarIcon());
}
