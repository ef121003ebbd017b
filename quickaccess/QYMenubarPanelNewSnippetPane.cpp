// The assistant panel's new-snippet pane: a title, a folder, a language, a small editor and Add.

#include "quickaccess/QYMenubarPanelController.h"
#include "quickaccess/QYMenubarSnippetTitleFieldCell.h"
#include "quickaccess/QuickAccessServices.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "library/QYCategoryNode.h"
#include "library/QYDataCenter.h"
#include "library/QYSnippet.h"
#include "services/AnalyticsManager.h"
#include "services/AnalyticsName.h"
#include "themes/Theme.h"
#include "themes/ThemeTextAttributes.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QYUserDefaults& settings() {
    return QYUserDefaults::standardUserDefaults();
}

QuickAccessServices& services() {
    return QuickAccessServices::shared();
}

// The language a snippet made in the folder starts with: the folder's default language, else the
// default language of new snippets (plain text when none is set), as in the main window.
QYLanguage::Ptr languageForNewSnippetInFolder(const QString& folderUUID) {
    // The store pointer may be null when no library is open; the identifier then stays empty and
    // the choice falls through to the default for new snippets.
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    QString identifier = store ? store->defaultLanguageIdentifierForFolderUUID(folderUUID) : QString();
    if (identifier.isEmpty())
        identifier = settings().defaultLanguageIdentifier();
    return identifier.isEmpty() ? QYLanguage::plainTextLanguage() : QYLanguage::languageWithIdentifier(identifier);
}

// Keys of the dynamic properties on menu items. The hidden title item carries TitleItemTag and
// ordinary items carry 0, which is how the menu code tells them apart.
const char* const kTagProperty = "tag";
const char* const kLanguageProperty = "representedLanguage";

// An action without the property reads as 0, because an invalid QVariant converts to 0. Such an
// action counts as an ordinary item.
int tagOf(const QAction* action) {
    return action->property(kTagProperty).toInt();
}

// Null means the item stands for no language, as with "More…", so callers must check the result
// before using it.
QYLanguage::Ptr languageOf(const QAction* action) {
    const QString identifier = action->property(kLanguageProperty).toString();
    return identifier.isEmpty() ? nullptr : QYLanguage::languageWithIdentifier(identifier);
}

// Compares by identifier, so two objects for one language match. A null on either side never
// matches, not even another null.
bool sameLanguage(const QYLanguage::Ptr& a, const QYLanguage::Ptr& b) {
    return a && b && a->identifier() == b->identifier();
}

QToolButton* menuButton(QWidget* parent, const char* name) {
    // The button takes no focus, so opening a menu leaves the caret in the title field or the
    // editor. InstantPopup opens the menu on the press itself, without a separate arrow.
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The title field

QYMenubarSnippetTitleFieldCell::QYMenubarSnippetTitleFieldCell(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
}

void QYMenubarSnippetTitleFieldCell::setUpFieldEditorAttributes() {
    // Starts from the field's present palette and changes only the two selection roles, so the
    // base and text colours set elsewhere survive. Each colour has its own fallback: a theme may
    // give a selection background and no selection foreground, and the plain foreground colour
    // then fills the gap.
    const std::shared_ptr<Theme> theme = Theme::current();
    const ThemeTextAttributes attributes = theme->selectedTextAttributes();
    QPalette p = palette();
    if (attributes.backgroundColor)
        p.setColor(QPalette::Highlight, attributes.backgroundColor->toQColor());
    else
        p.setColor(QPalette::Highlight, theme->selectedTextBackgroundColor().toQColor());
    if (attributes.foregroundColor)
        p.setColor(QPalette::HighlightedText, attributes.foregroundColor->toQColor());
    else
        p.setColor(QPalette::HighlightedText, theme->foregroundColor().toQColor());
    setPalette(p);
}

// ---------------------------------------------------------------------------------------------
// Building

QWidget* QYMenubarPanelController::buildNewSnippetPane(QWidget* parent) {
    // Only creates and wires the widgets. The menus stay empty and the editor unprepared until
    // setUpNewSnippetPane runs, which needs the members assigned here.
    auto* pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("newSnippetPane"));
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_titleField = new QYMenubarSnippetTitleFieldCell(pane);
    m_titleField->setObjectName(QStringLiteral("titleField"));
    m_titleField->setFixedHeight(40);
    m_titleField->setTextMargins(12, 0, 12, 0);
    layout->addWidget(m_titleField);

    auto* selectors = new QWidget(pane);
    auto* selectorsLayout = new QHBoxLayout(selectors);
    selectorsLayout->setContentsMargins(8, 2, 8, 2);
    m_categoryButton = menuButton(selectors, "categoryButton");
    m_categoryMenu = new QMenu(m_categoryButton);
    m_categoryMenu->setObjectName(QStringLiteral("categoryMenu"));
    m_categoryButton->setMenu(m_categoryMenu);
    // The title item belongs to the menu as a child object but is not yet one of its entries; the
    // first rebuild adds it. It keeps the text of the current choice.
    m_currentCategoryMenuItem = new QAction(m_categoryMenu);
    m_currentCategoryMenuItem->setProperty(kTagProperty, TitleItemTag);
    m_languageSelector = menuButton(selectors, "languageSelector");
    m_languageMenu = new QMenu(m_languageSelector);
    m_languageMenu->setObjectName(QStringLiteral("languageMenu"));
    m_languageSelector->setMenu(m_languageMenu);
    m_currentLanguageMenuItem = new QAction(m_languageMenu);
    m_currentLanguageMenuItem->setProperty(kTagProperty, TitleItemTag);
    // Folder items carry a UUID as data, so an item without data is not a folder choice and is
    // ignored.
    connect(m_categoryMenu, &QMenu::triggered, this, [this](QAction* item) {
        if (item != m_currentCategoryMenuItem && item->data().isValid())
            categoryDidUpdate(item);
    });
    // One connection per menu: the items are many and made again often.
    connect(m_languageMenu, &QMenu::triggered, this, [this](QAction* item) {
        if (tagOf(item) != 0)
            return;
        // "More…" shares tag 0 with the languages, so its object name is what sets it apart.
        if (item->objectName() == QLatin1String("openLanguagesPreferences"))
            openLanguagesPreferences();
        else
            languageDidUpdate(item);
    });
    selectorsLayout->addWidget(m_categoryButton);
    selectorsLayout->addStretch(1);
    selectorsLayout->addWidget(m_languageSelector);
    layout->addWidget(selectors);

    // The editor's inset: 15 points across (its own line padding included) and 10 down.
    auto* editorBox = new QWidget(pane);
    auto* editorLayout = new QVBoxLayout(editorBox);
    editorLayout->setContentsMargins(10, 10, 10, 10);
    m_contentTextView = new QYSyntaxHighlightedTextView(editorBox);
    m_contentTextView->setObjectName(QStringLiteral("contentTextView"));
    m_contentTextView->setFrameShape(QFrame::NoFrame);
    editorLayout->addWidget(m_contentTextView);
    // The stretch of 1 gives the editor all the height that the title, selectors and toolkit leave
    // over.
    layout->addWidget(editorBox, 1);

    m_editorToolkit = new QWidget(pane);
    m_editorToolkit->setObjectName(QStringLiteral("editorToolkit"));
    auto* toolkitLayout = new QHBoxLayout(m_editorToolkit);
    toolkitLayout->setContentsMargins(8, 4, 8, 6);
    m_wrapToggler = new QToolButton(m_editorToolkit);
    m_wrapToggler->setObjectName(QStringLiteral("wrapToggler"));
    m_wrapToggler->setCheckable(true);
    m_wrapToggler->setAutoRaise(true);
    m_wrapToggler->setFocusPolicy(Qt::NoFocus);
    m_wrapToggler->setToolTip(QYLocalizedString("Wrap Lines"));
    // Uses toggled rather than clicked, so a change of the check state from code reaches the
    // editor as well.
    connect(m_wrapToggler, &QToolButton::toggled, this, [this](bool on) { setWrap(on); });
    m_addSnippetButton = new QPushButton(QYLocalizedString("Add"), m_editorToolkit);
    m_addSnippetButton->setObjectName(QStringLiteral("addSnippetButton"));
    // Starts disabled because the editor is empty; textViewTextDidChange enables it once there is
    // text.
    m_addSnippetButton->setEnabled(false);
    connect(m_addSnippetButton, &QPushButton::clicked, this, [this] { addSnippetFromMenuBar(); });
    toolkitLayout->addWidget(m_wrapToggler);
    toolkitLayout->addStretch(1);
    toolkitLayout->addWidget(m_addSnippetButton);
    layout->addWidget(m_editorToolkit);
    return pane;
}

void QYMenubarPanelController::setUpNewSnippetPane() {
    // The editor is prepared before any content, wrap setting or language is given to it. The
    // folder menu comes before applyChosenFolderLanguage because it settles
    // m_newSnippetFolderUUID, from which that method derives the language.
    m_contentTextView->prepareEditor(this, QYTextViewRoleAssistant);
    m_contentTextView->loadContent(QString(), QYLanguage::plainTextLanguage(), std::nullopt);
    // The toggler signals only changes, so its initial state has to be passed on by hand.
    setWrap(m_wrapToggler->isChecked());
    updateCategoryMenuRebuild(true);
    updateLanguageMenuRebuild(true, nullptr);
    applyChosenFolderLanguage();
    updateNewSnippetEditability();
    // No extra language is passed here: the rebuild lists the current one itself, so switching it
    // off in the settings does not take it away from the form.
    m_observations.push_back(settings().userDefaults().addObserver(
        QString(UserDefaultsKey::activeLanguages), [this](const QString&) { updateLanguageMenuRebuild(true, nullptr); }));
    // A new default language reaches the form unless a language was picked by hand.
    m_observations.push_back(settings().userDefaults().addObserver(QString(UserDefaultsKey::defaultLanguage),
                                                                   [this](const QString&) {
                                                                       if (!m_languageChanged)
                                                                           applyChosenFolderLanguage();
                                                                   }));
}

void QYMenubarPanelController::themeNewSnippetPane() {
    // A theme change can arrive before the pane is built; there is nothing to colour then.
    if (!m_titleField)
        return;
    const std::shared_ptr<Theme> theme = Theme::current();
    const QColor foreground = theme->foregroundColor().toQColor();
    // The foreground at alpha 170 of 255, about two thirds opaque, so the controls stand back from
    // the title. The placeholder below uses 110, about 43 percent.
    const QColor secondary(foreground.red(), foreground.green(), foreground.blue(), 170);
    QPalette palette = m_titleField->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, foreground);
    palette.setColor(QPalette::PlaceholderText, QColor(foreground.red(), foreground.green(), foreground.blue(), 110));
    m_titleField->setPalette(palette);
    // Must follow setPalette. The local palette was copied earlier, so applying it after this call
    // would put the old selection colours back.
    m_titleField->setUpFieldEditorAttributes();
    m_titleField->setPlaceholderText(QYLocalizedString("untitled snippet"));
    QFont font = m_titleField->font();
    font.setPointSize(15);
    m_titleField->setFont(font);
    for (QToolButton* button : {m_categoryButton, m_languageSelector, m_wrapToggler}) {
        QPalette p = button->palette();
        p.setColor(QPalette::ButtonText, secondary);
        p.setColor(QPalette::WindowText, secondary);
        button->setPalette(p);
    }
    m_wrapToggler->setIcon(SymbolImage::icon(QStringLiteral("text.word.spacing"), secondary));
    // Without a symbol the button would be blank, so it shows a word instead.
    if (m_wrapToggler->icon().isNull())
        m_wrapToggler->setText(QYLocalizedString("Wrap"));
}

void QYMenubarPanelController::updateNewSnippetEditability() {
    if (!m_titleField)
        return;
    // Without a valid library there is nowhere to put a snippet, so neither field accepts typing.
    // The editor is made read-only rather than disabled, so its text can still be selected.
    const bool valid = QYDataCenter::hasValidLibrary();
    m_titleField->setEnabled(valid);
    m_contentTextView->setReadOnly(!valid);
}

// ---------------------------------------------------------------------------------------------
// Folders

void QYMenubarPanelController::updateCategoryMenuRebuild(bool rebuild) {
    if (!m_categoryMenu)
        return;
    // The wanted folder is remembered and the member is reset to Uncategorized at once. It gets
    // the wanted UUID back only if a menu item carries it, so a deleted folder cannot remain the
    // target of Add. A null UUID means that no folder was chosen yet.
    const QString uncategorized = QYCategoryNode::UncategorizedUUID;
    const QString wanted = m_newSnippetFolderUUID.isNull() ? uncategorized : m_newSnippetFolderUUID;
    m_newSnippetFolderUUID = uncategorized;

    if (rebuild) {
        // A library may have thousands of folders, and a menu checks every item it holds for
        // each one added. So the items stay and are relabelled in place; only the difference in
        // number is added or removed.
        m_folderTitles.clear();
        QList<QPair<QString, QString>> entries; // item text, folder UUID
        // Asking first avoids reaching for the default center before it exists. The list is then
        // empty and the menu offers just Uncategorized.
        if (QYDataCenter::defaultCenterInitialized()) {
            for (const auto& folder : QYDataCenter::defaultCenter().rootFolderNodes())
                collectCategoryMenuEntries(entries, folder, 0);
        }
        // The fixed items are made once, on the first rebuild, and the separator pointer marks
        // that this was done. Folder items go in before the separator, giving the order title
        // item, folders, separator, Uncategorized.
        if (!m_categorySeparator) {
            m_categoryMenu->addAction(m_currentCategoryMenuItem);
            m_categorySeparator = m_categoryMenu->addSeparator();
            m_uncategorizedItem = m_categoryMenu->addAction(QYLocalizedString("Uncategorized"));
            m_uncategorizedItem->setCheckable(true);
            m_uncategorizedItem->setData(uncategorized);
        }
        // With 5 items and 3 entries, 3 are relabelled and the last 2 deleted. With 3 items and 5
        // entries, 3 are relabelled and new items are made for indexes 3 and 4.
        const qsizetype kept = std::min(entries.size(), m_folderItems.size());
        for (qsizetype index = 0; index < kept; ++index) {
            QAction* action = m_folderItems.at(index);
            const auto& [text, UUID] = entries.at(index);
            if (action->text() != text)
                action->setText(text);
            if (action->data().toString() != UUID)
                action->setData(UUID);
        }
        // Deleting a QAction also takes it out of the menu, so list and menu stay in step.
        while (m_folderItems.size() > entries.size())
            delete m_folderItems.takeLast();
        if (entries.size() > m_folderItems.size()) {
            QList<QAction*> added;
            for (qsizetype index = m_folderItems.size(); index < entries.size(); ++index) {
                auto* action = new QAction(entries.at(index).first, m_categoryMenu);
                action->setCheckable(true);
                action->setData(entries.at(index).second);
                added.append(action);
            }
            // Added in one call, and appended to m_folderItems in the same order, so that index n
            // in the list stays the nth folder in the menu.
            m_categoryMenu->insertActions(m_categorySeparator, added);
            m_folderItems.append(added);
        }
    }

    // Both values go into one arg call, so a folder title that itself contains "%1" or "%2" is
    // shown as it is. The button starts out as Uncategorized and is overwritten below when the
    // wanted folder is found.
    const QString format = QYLocalizedString("%1: %2");
    m_categoryButton->setText(format.arg(QYLocalizedString("Folder"), QYLocalizedString("Uncategorized")));
    m_currentCategoryMenuItem->setCheckable(true);
    m_currentCategoryMenuItem->setChecked(true);
    m_currentCategoryMenuItem->setVisible(false);

    // Items tagged 1000 (the title item) are left alone; every other item holds a folder UUID.
    const QList<QAction*> actions = m_categoryMenu->actions();
    QAction* found = nullptr;
    QAction* uncategorizedItem = nullptr;
    for (QAction* action : actions) {
        if (action == m_currentCategoryMenuItem || action->isSeparator())
            continue;
        if (action->isChecked())
            action->setChecked(false);
        const QString UUID = action->data().toString();
        // The first match wins, so at most one item is checked even if a UUID appeared twice.
        if (!found && UUID == wanted)
            found = action;
        if (UUID == uncategorized)
            uncategorizedItem = action;
    }
    if (found) {
        found->setChecked(true);
        // The map holds the title without its leading spaces: a nested item reads "    Drafts" in
        // the menu but "Folder: Drafts" on the button. Uncategorized is not collected from the
        // folder tree, so the item's own text is the fallback.
        const QString title = m_folderTitles.value(wanted, found->text());
        m_currentCategoryMenuItem->setText(title);
        m_categoryButton->setText(format.arg(QYLocalizedString("Folder"), title));
        m_newSnippetFolderUUID = wanted;
    } else if (uncategorizedItem) {
        // A folder that is gone: the choice is Uncategorized, and its item shows the mark.
        uncategorizedItem->setChecked(true);
    }
}

void QYMenubarPanelController::collectCategoryMenuEntries(QList<QPair<QString, QString>>& entries,
                                                          const std::shared_ptr<QYCategoryNode>& folder, int level) {
    if (!folder)
        return;
    // Menus have no indentation level: the level is drawn as leading spaces.
    const QString title = folder->title();
    // Parents come before their children, so the indentation reads as a tree. A folder at level 2
    // gets 2 * 4 = 8 spaces. Children that are not folders are left out, along with whatever lies
    // below them.
    entries.append({level == 0 ? title : QString(level * 4, u' ') + title, folder->UUID()});
    m_folderTitles.insert(folder->UUID(), title);
    for (const auto& child : folder->childNodes())
        if (child && child->isFolder())
            collectCategoryMenuEntries(entries, child, level + 1);
}

void QYMenubarPanelController::categoryDidUpdate(QAction* item) {
    if (!item)
        return;
    // Only the mark and the button text change, so no rebuild is needed. The update checks the
    // UUID against the menu before keeping it.
    m_newSnippetFolderUUID = item->data().toString();
    updateCategoryMenuRebuild(false);
    // A language picked by hand outlasts a change of folder; otherwise the new folder's language
    // takes over.
    if (!m_languageChanged)
        applyChosenFolderLanguage();
}

void QYMenubarPanelController::applyChosenFolderLanguage() {
    // The menu is rebuilt with the new language included before it becomes the current one, so
    // that an item exists to be marked. The rebuild still marks the previous language, which is
    // why markLanguageMenu runs again at the end. m_languageChanged stays untouched, since this is
    // not a choice by hand.
    const QYLanguage::Ptr language = languageForNewSnippetInFolder(
        m_newSnippetFolderUUID.isNull() ? QYCategoryNode::UncategorizedUUID : m_newSnippetFolderUUID);
    updateLanguageMenuRebuild(true, language);
    m_contentTextView->setLanguage(language);
    m_newSnippetLanguage = language;
    markLanguageMenu();
}

// ---------------------------------------------------------------------------------------------
// Languages

void QYMenubarPanelController::updateLanguageMenuRebuild(bool rebuild, const QYLanguage::Ptr& includeLanguage) {
    if (!m_languageMenu)
        return;
    if (!m_newSnippetLanguage)
        m_newSnippetLanguage = QYLanguage::plainTextLanguage();
    if (rebuild) {
        m_languageMenu->setUpdatesEnabled(false);
        // actions() returns a copy of the list, so deleting while looping is fine. The title item
        // is spared because the member pointer to it is used again and again.
        for (QAction* action : m_languageMenu->actions())
            if (action != m_currentLanguageMenuItem)
                delete action;
        // Adding an action that is already in the menu moves it instead of doubling it. With all
        // others deleted, it comes first.
        m_languageMenu->addAction(m_currentLanguageMenuItem);
        m_currentLanguageMenuItem->setVisible(false);

        QList<QYLanguage::Ptr> languages;
        // Keyed by identifier, so the current language or the included one gets no second item
        // when it is also active.
        QSet<QString> listed;
        const auto add = [&](const QYLanguage::Ptr& language) {
            if (language && !listed.contains(language->identifier())) {
                listed.insert(language->identifier());
                languages.append(language);
            }
        };
        for (const QString& identifier : settings().activeLanguages())
            add(QYLanguage::languageWithIdentifier(identifier));
        // These two are listed even when they are not among the active languages; without an item
        // of their own they could not show the check mark.
        add(m_newSnippetLanguage);
        add(includeLanguage);
        // Case counts, so capitals sort before small letters: "Zsh" comes before "bash". Languages
        // with equal names keep the order in which they were added.
        std::stable_sort(languages.begin(), languages.end(),
                         [](const QYLanguage::Ptr& a, const QYLanguage::Ptr& b) {
                             return QString::compare(a->displayName(), b->displayName(), Qt::CaseSensitive) < 0;
                         });
        const QYLanguage::Ptr plainText = QYLanguage::plainTextLanguage();
        const auto plain = std::find_if(languages.begin(), languages.end(),
                                        [&](const QYLanguage::Ptr& l) { return sameLanguage(l, plainText); });
        if (plain != languages.end()) {
            // Copied before the erase, which invalidates the iterator. Plain text then goes to the
            // end, behind a separator of its own.
            const QYLanguage::Ptr moved = *plain;
            languages.erase(plain);
            languages.append(moved);
        }
        for (const QYLanguage::Ptr& language : languages) {
            if (sameLanguage(language, plainText))
                m_languageMenu->addSeparator();
            QAction* item = m_languageMenu->addAction(language->displayName());
            item->setCheckable(true);
            item->setProperty(kTagProperty, 0);
            item->setProperty(kLanguageProperty, language->identifier());
        }
        QAction* more = m_languageMenu->addAction(QYLocalizedString("More…"));
        more->setObjectName(QStringLiteral("openLanguagesPreferences"));
        more->setProperty(kTagProperty, 0);
        m_languageMenu->setUpdatesEnabled(true);
    }
    markLanguageMenu();
}

void QYMenubarPanelController::markLanguageMenu() {
    // Goes through all language items, so the old mark is cleared in the same pass that sets the
    // new one. The button text changes only on a match, so the current language has to be in the
    // menu beforehand.
    for (QAction* action : m_languageMenu->actions()) {
        if (action->isSeparator() || tagOf(action) != 0)
            continue;
        const bool on = sameLanguage(languageOf(action), m_newSnippetLanguage);
        action->setChecked(on);
        if (on) {
            m_currentLanguageMenuItem->setText(action->text());
            m_languageSelector->setText(action->text());
        }
    }
}

void QYMenubarPanelController::languageDidUpdate(QAction* item) {
    const QYLanguage::Ptr language = item ? languageOf(item) : nullptr;
    if (!language)
        return;
    // From here on, a new folder or a new default language leaves the choice alone, until
    // addSnippetFromMenuBar clears the flag.
    m_languageChanged = true;
    m_newSnippetLanguage = language;
    // No rebuild: the picked item is already in the menu, and a rebuild would delete the very
    // action whose signal is being handled.
    updateLanguageMenuRebuild(false, nullptr);
    m_contentTextView->setLanguage(language);
}

void QYMenubarPanelController::openLanguagesPreferences() {
    // Opens the languages page directly if the host has set that callback, else the general
    // preferences. With neither set, nothing happens.
    if (services().openLanguagesPreferences)
        services().openLanguagesPreferences();
    else if (services().openPreferences)
        services().openPreferences();
}

// ---------------------------------------------------------------------------------------------
// Editing and adding

void QYMenubarPanelController::setWrap(bool wrap) {
    if (!m_contentTextView)
        return;
    m_contentTextView->setWrap(wrap);
    // Wrapping changes the height of the text, so the old scroll offset would land on other lines;
    // the view returns to the top.
    if (!m_contentTextView->document()->isEmpty())
        m_contentTextView->verticalScrollBar()->setValue(0);
}

void QYMenubarPanelController::textViewTextDidChange(QYSyntaxHighlightedTextView* textView) {
    Q_UNUSED(textView);
    // Any character counts, a single space or line break included; only a truly empty editor keeps
    // Add disabled.
    m_addSnippetButton->setEnabled(!m_contentTextView->toPlainText().isEmpty());
}

void QYMenubarPanelController::addSnippetFromMenuBar() {
    const QString typed = m_titleField->text();
    // Only an empty title is replaced, with the same words the placeholder shows. A title of
    // spaces is kept as typed.
    const QString title = typed.isEmpty() ? QYLocalizedString("untitled snippet") : typed;
    const QString folder = m_newSnippetFolderUUID.isNull() ? QYCategoryNode::UncategorizedUUID : m_newSnippetFolderUUID;
    auto snippet = std::make_shared<QYSnippet>(title, folder);
    // Content and language belong to the snippet's first part, and they are filled in before the
    // snippet is handed to the store.
    if (const QYSnippetPart::Ptr first = snippet->fragmentAtIndex(0)) {
        first->setContent(m_contentTextView->toPlainText());
        first->setLanguage(m_newSnippetLanguage ? m_newSnippetLanguage : QYLanguage::plainTextLanguage());
    }
    QYDataCenter::defaultCenter().addSnippet(snippet);
    // Sent after the snippet is in the store, so the announcement never runs ahead of the data.
    QYMulticastDelegateHandler::globalHandler().noteSnippetAdded(snippet, this);

    m_titleField->clear();
    // The form is emptied but keeps its folder and language, ready for another snippet of the same
    // kind.
    m_contentTextView->loadContent(QString(), m_newSnippetLanguage, std::nullopt);
    // Set directly, so the button's state does not depend on the editor reporting the change of
    // content.
    m_addSnippetButton->setEnabled(false);
    // The picked language stays in the form for now, but the next change of folder or default
    // language may replace it.
    m_languageChanged = false;
    m_titleField->setFocus(Qt::OtherFocusReason);

    // The event carries fixed words only; the title and the text of the snippet are not part of
    // it.
    AnalyticsManager::shared().track(AnalyticsName::CreateSnippet, QStringLiteral("Assistant"),
                                     {{QStringLiteral("Content"), QStringLiteral("From Assistant")},
                                      {QStringLiteral("Default Language"), QStringLiteral("(Set by assistant)")}});
}
