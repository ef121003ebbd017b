/*
 * Builds the General settings pane and keeps its controls in step with the stored settings. User
 * actions write to the settings or act on the program, and observers carry changes made elsewhere
 * back to the controls. The login item is instead asked for its true state after each change.
 * Sorting the sidebar is put off: autoSortSettingDidChange notes that it is wanted, and hideEvent
 * does it when the pane goes out of sight.
 */
#include "app/preferences/QYGeneralPrefPaneController.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "QuilleryKit/UI/Preferences/ShortcutRecorder.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "app/AppDelegate.h"
#include "app/LaunchdUtil.h"
#include "app/MainSplitViewController.h"
#include "browser/QYSidebarViewController.h"
#include "library/QYLanguage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>

#include <algorithm>

namespace K = UserDefaultsKey;

QYGeneralPrefPaneController::QYGeneralPrefPaneController(QWidget* parent) : QWidget(parent) {
    setObjectName(viewIdentifier());
    m_loginItem = {&LaunchdUtil::launchAtLogin, &LaunchdUtil::setLaunchAtLogin};
    // The sidebar is looked up when the sort runs, not now; without a delegate or a sidebar
    // nothing is sorted.
    m_sort = [] {
        AppDelegate* delegate = AppDelegate::shared();
        if (QYSidebarViewController* sidebar = delegate ? delegate->sidebarViewController() : nullptr)
            sidebar->sortFoldersAndSmartGroups();
    };

    m_gridView = new QGridLayout(this);
    m_gridView->setContentsMargins(40, 24, 40, 24);
    m_gridView->setHorizontalSpacing(12);
    m_gridView->setVerticalSpacing(10);
    int row = 0;
    // Puts the label in the current row without advancing; the control that follows advances with
    // row++, so the label has to be added first.
    auto addLabel = [&](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_gridView->addWidget(label, row, 0);
    };

    addLabel(QYLocalizedString("Startup:"));
    m_launchAtLoginCheckButton = new QCheckBox(QYLocalizedString("Launch Quillery at login"), this);
    m_launchAtLoginCheckButton->setObjectName(QStringLiteral("launchAtLoginCheckButton"));
    m_gridView->addWidget(m_launchAtLoginCheckButton, row++, 1);
    // clicked comes only from the user. toggled would also fire when setLaunchAtLogin puts the box
    // back after a failure, and would start a second attempt.
    connect(m_launchAtLoginCheckButton, &QCheckBox::clicked, this, [this] { setLaunchAtLogin(m_launchAtLoginCheckButton); });

    addLabel(QYLocalizedString("Show main window:"));
    m_mainWindowShortcutRecorder = new platform::ShortcutRecorder(this);
    m_mainWindowShortcutRecorder->setObjectName(QStringLiteral("mainWindowShortcutRecorder"));
    m_mainWindowShortcutRecorder->setMinimumWidth(180);
    m_gridView->addWidget(m_mainWindowShortcutRecorder, row++, 1, Qt::AlignLeft);

    addLabel(QYLocalizedString("Default language:"));
    m_defaultLanguageButton = new QComboBox(this);
    m_defaultLanguageButton->setObjectName(QStringLiteral("defaultLanguageButton"));
    m_defaultLanguageButton->setMinimumWidth(180);
    m_gridView->addWidget(m_defaultLanguageButton, row++, 1, Qt::AlignLeft);
    // activated is sent only for a choice by the user, so rebuilding the menu, which clears it and
    // sets the index, does not overwrite the stored language.
    connect(m_defaultLanguageButton, &QComboBox::activated, this, [this](int index) {
        const QString identifier = m_defaultLanguageButton->itemData(index).toString();
        // An entry without an identifier, such as the separator, must not be stored as the
        // language.
        if (!identifier.isEmpty())
            QYUserDefaults::standardUserDefaults().setDefaultLanguageIdentifier(identifier);
    });

    addLabel(QYLocalizedString("Sidebar:"));
    m_showSidebarCheckButton = new QCheckBox(QYLocalizedString("Show sidebar"), this);
    m_showSidebarCheckButton->setObjectName(QStringLiteral("showSidebarCheckButton"));
    m_gridView->addWidget(m_showSidebarCheckButton, row++, 1);
    // With toggled in place of clicked, the observer's setChecked would count as a request and
    // flip the sidebar again.
    connect(m_showSidebarCheckButton, &QCheckBox::clicked, this,
            [this] { toggleShowSidebar(m_showSidebarCheckButton); });

    m_autoSortCheckButton = new QCheckBox(QYLocalizedString("Sort folders and smart groups automatically"), this);
    m_autoSortCheckButton->setObjectName(QStringLiteral("autoSortCheckButton"));
    m_gridView->addWidget(m_autoSortCheckButton, row++, 1);
    m_gridView->setColumnStretch(2, 1);
    m_gridView->setRowStretch(row, 1);

    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    platform::UserDefaults& defaults = settings.userDefaults();

    // Set-up: the login item's true state, the recorder bound both ways to its setting, the
    // sorting switch bound to its setting and watched.
    m_launchAtLoginCheckButton->setChecked(m_loginItem.isOn());
    // Loaded before the signal is connected, so the starting value is not written straight back to
    // the settings.
    m_mainWindowShortcutRecorder->setObjectValue(defaults.objectForKey(K::mainWindowShortcut));
    connect(m_mainWindowShortcutRecorder, &platform::ShortcutRecorder::objectValueChanged, this,
            [](const QVariant& value) {
                QYUserDefaults::standardUserDefaults().userDefaults().setObject(value, K::mainWindowShortcut);
            });
    // Picks up a shortcut changed outside this pane. The callback uses the pane, so the
    // observation must not outlive it and is held in a member.
    m_shortcutObservation = defaults.addObserver(K::mainWindowShortcut, [this](const QString&) {
        m_mainWindowShortcutRecorder->setObjectValue(
            QYUserDefaults::standardUserDefaults().userDefaults().objectForKey(K::mainWindowShortcut));
    });

    m_showSidebarCheckButton->setChecked(settings.showSidebar());
    // Follows the sidebar when it is shown or hidden from elsewhere. setChecked does not send
    // clicked, so toggleShowSidebar is not run.
    m_sidebarObservation = defaults.addObserver(K::showSidebar, [this](const QString&) {
        m_showSidebarCheckButton->setChecked(QYUserDefaults::standardUserDefaults().showSidebar());
    });

    m_autoSortCheckButton->setChecked(settings.automaticallySortFoldersAndSmartGroups());
    // toggled fits here, since the slot only stores the box's state. The sorting itself is noted
    // through the observer below, which also hears changes made elsewhere.
    connect(m_autoSortCheckButton, &QCheckBox::toggled, this, [](bool on) {
        QYUserDefaults::standardUserDefaults().setAutomaticallySortFoldersAndSmartGroups(on);
    });
    m_autoSortObservation =
        defaults.addObserver(K::autoSortFoldersAndSmartGroups, [this](const QString&) { autoSortSettingDidChange(); });

    buildDefaultLanguageMenu();
}

QYGeneralPrefPaneController::~QYGeneralPrefPaneController() = default;

QString QYGeneralPrefPaneController::toolbarItemLabel() const {
    return QYLocalizedString("General");
}

QIcon QYGeneralPrefPaneController::toolbarItemImage() const {
    return SymbolImage::icon(QStringLiteral("gear"), palette().color(QPalette::WindowText));
}

// The box is set again at once, because the replacement may report another state than the one
// before.
void QYGeneralPrefPaneController::setLoginItem(LoginItem loginItem) {
    m_loginItem = std::move(loginItem);
    m_launchAtLoginCheckButton->setChecked(m_loginItem.isOn());
}

void QYGeneralPrefPaneController::autoSortSettingDidChange() {
    const bool on = QYUserDefaults::standardUserDefaults().automaticallySortFoldersAndSmartGroups();
    // Follows the latest value: switching on and then off again before the pane is hidden leaves
    // false, and no sort is run.
    m_needToSortFoldersAndSmartGroups = on;
    if (m_autoSortCheckButton->isChecked() != on) {
        // Without the blocker, setChecked would send toggled and write the value back to the
        // setting that has just changed.
        const QSignalBlocker blocker(m_autoSortCheckButton);
        m_autoSortCheckButton->setChecked(on);
    }
}

void QYGeneralPrefPaneController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Languages switched on in the Languages pane since show up at once.
    buildDefaultLanguageMenu();
}

void QYGeneralPrefPaneController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Waiting until the pane is hidden keeps the sidebar from being rearranged while the user is
    // still trying the switch.
    if (m_needToSortFoldersAndSmartGroups && m_sort)
        m_sort();
}

void QYGeneralPrefPaneController::buildDefaultLanguageMenu() {
    QComboBox* button = m_defaultLanguageButton;
    button->clear();
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    const QYLanguage::Ptr plainText = QYLanguage::plainTextLanguage();
    const QYLanguage::Ptr markdown = QYLanguage::markdownLanguage();
    // An identifier that matches no known language falls back to plain text, so the menu still has
    // an entry to select.
    QYLanguage::Ptr defaultLanguage = QYLanguage::languageWithIdentifier(settings.defaultLanguageIdentifier());
    if (!defaultLanguage)
        defaultLanguage = plainText;

    QList<QYLanguage::Ptr> languages;
    for (const QString& identifier : settings.activeLanguages()) {
        // Active identifiers without a matching language are left out of the menu.
        if (QYLanguage::Ptr language = QYLanguage::languageWithIdentifier(identifier))
            languages.append(language);
    }
    // Compares by identifier, so two objects for the same language count as equal. A null on
    // either side matches nothing, so removing a null language below removes no entry.
    const auto sameAs = [](const QYLanguage::Ptr& language) {
        return [language](const QYLanguage::Ptr& other) {
            return language && other && other->identifier() == language->identifier();
        };
    };
    // A default that is not among the active languages is added so that it can be shown as
    // selected. This must come before the two removals: with C and Markdown active and plain text
    // as default, the list becomes C, Markdown, plain text, and then C alone. Markdown and plain
    // text thus appear once, below the separator.
    if (defaultLanguage && std::none_of(languages.begin(), languages.end(), sameAs(defaultLanguage)))
        languages.append(defaultLanguage);
    languages.removeIf(sameAs(plainText));
    languages.removeIf(sameAs(markdown));
    // Case is ignored, so "awk" comes before "C".
    std::stable_sort(languages.begin(), languages.end(), [](const QYLanguage::Ptr& a, const QYLanguage::Ptr& b) {
        return QString::compare(a->displayName(), b->displayName(), Qt::CaseInsensitive) < 0;
    });
    for (const QYLanguage::Ptr& language : languages)
        button->addItem(language->displayName(), language->identifier());
    button->insertSeparator(button->count());
    for (const QYLanguage::Ptr& language : {markdown, plainText}) {
        if (language)
            button->addItem(language->displayName(), language->identifier());
    }
    // The separator takes an index too. With C at 0, the separator at 1, Markdown at 2 and plain
    // text at 3, a plain text default selects 3. An index of -1 leaves nothing selected.
    button->setCurrentIndex(defaultLanguage ? button->findData(defaultLanguage->identifier()) : -1);
}

void QYGeneralPrefPaneController::toggleShowSidebar(QObject* sender) {
    AppDelegate* delegate = AppDelegate::shared();
    auto* window = qobject_cast<QMainWindow*>(delegate ? delegate->mainWindow() : nullptr);
    // The cast of a null pointer gives null, so a missing delegate, window or split view ends in
    // no toggle.
    auto* split = window ? qobject_cast<MainSplitViewController*>(window->centralWidget()) : nullptr;
    if (split)
        split->toggleSidebar();
    Q_UNUSED(sender);
    // The click has already flipped the box. If the sidebar could not be toggled, the setting
    // still has its old value and the box is put back to it.
    if (m_showSidebarCheckButton->isChecked() != QYUserDefaults::standardUserDefaults().showSidebar()) {
        const QSignalBlocker blocker(m_showSidebarCheckButton);
        m_showSidebarCheckButton->setChecked(QYUserDefaults::standardUserDefaults().showSidebar());
    }
}

void QYGeneralPrefPaneController::setLaunchAtLogin(QObject*) {
    const bool wanted = m_launchAtLoginCheckButton->isChecked();
    m_loginItem.set(wanted);
    QY_LOG(info, general,
           QStringLiteral("Setting launch at login: %1").arg(wanted ? QStringLiteral("YES") : QStringLiteral("NO")));
    // Relaunching where the session left off is the desktop session's own business here.
    const bool actual = m_loginItem.isOn();
    // The state read back decides, not the call to set: asking for on and reading off counts as a
    // failure.
    if (actual == wanted)
        return;
    // As there are only two states, !wanted is the actual one. A failed attempt to switch on
    // leaves the box clear and reports that the program could not be added.
    m_launchAtLoginCheckButton->setChecked(!wanted);
    const platform::Error error =
        errorWithCode(173, QString(),
                      wanted ? QYLocalizedString("Couldn’t add Quillery to login items.")
                             : QYLocalizedString("Couldn’t remove Quillery from login items."));
    QY_LOG(error, general,
           QStringLiteral("Failed to change the `Launch At Login` option! %1").arg(userDescription(error)));
    presentModalForWindow(error, window());
}
