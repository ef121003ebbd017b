/*
 * Shows the assistant's settings as controls and carries out what a change to them means for the
 * running program. Controls write to the user defaults, and observers on those keys then refresh
 * the controls and call the hooks, so a change made elsewhere takes the same path as a click here.
 * Since the observers set controls in turn, that is done with signals blocked or through calls
 * that don't trigger the writing handlers. The custom default snippets are edited in a smart-group
 * sheet that is created once and used again for each edit.
 */
#include "quickaccess/QYAssistantPrefPaneController.h"

#include "browser/UI/QYAddSmartGroupWindowController.h"
#include "quickaccess/QYMenubarManager.h"
#include "quickaccess/TaskbarPresence.h"

#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/EnvironmentUI.h"
#include "QuilleryKit/UI/Preferences/ShortcutRecorder.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/SheetQueue.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace K = UserDefaultsKey;

namespace {

QYUserDefaults& settings() {
    return QYUserDefaults::standardUserDefaults();
}

// The number beside each title is the code stored in the settings, not the position in the list.
// The same codes are read by actionNote, and actionDidChange tests for 3, so they have to change
// together.
QComboBox* actionSelector(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->addItem(QYLocalizedString("Copy to Clipboard"), 1);
    box->addItem(QYLocalizedString("Open in Main Window"), 2);
    box->addItem(QYLocalizedString("Paste to Active App"), 3);
    return box;
}

void selectCode(QComboBox* box, quint64 code) {
    // A code that no entry carries gives index -1, which leaves the box with nothing selected.
    const int index = box->findData(qint64(code));
    QSignalBlocker blocker(box);
    box->setCurrentIndex(index);
}

QYAssistantPrefPaneController::Hooks programHooks() {
    QYAssistantPrefPaneController::Hooks hooks;
    hooks.addMenubarIcon = [] { QYMenubarManager::defaultManager().addMenubarIcon(); };
    hooks.removeMenubarIcon = [] { QYMenubarManager::defaultManager().removeMenubarIcon(); };
    hooks.applyDockIconPolicy = [](bool hide) {
        auto& application = platform::Application::shared();
        application.setActivationPolicy(hide ? platform::Application::ActivationPolicy::Accessory
                                             : platform::Application::ActivationPolicy::Regular);
        TaskbarPresence::setSkipsTaskbar(hide);
        application.activateIgnoringOtherApps();
    };
    hooks.isAppTrustedForAccessibility = [] { return Environment::isAppTrustedForAccessibility(); };
    hooks.requestAccessibilityAccessIfNeeded = [] { requestAccessibilityAccessIfNeeded(); };
    return hooks;
}

} // namespace

QYAssistantPrefPaneController::QYAssistantPrefPaneController(QWidget* parent)
    : QYAssistantPrefPaneController(programHooks(), parent) {}

QYAssistantPrefPaneController::QYAssistantPrefPaneController(Hooks hooks, QWidget* parent)
    : QWidget(parent), m_hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("QYAssistantPrefPaneController"));
    // The widgets have to exist before the steps below, which all read or set them. The observers
    // come last because their callbacks use the same widgets.
    build();

    m_smartGroupController = new QYAddSmartGroupWindowController(this);
    m_smartGroupController->setAssistantPredicateEditor(true);

    updateDefaultSnippetsRadioButtonStates();
    updateActionNotes();
    syncControlsFromSettings();
    observeSettings();
}

QYAssistantPrefPaneController::~QYAssistantPrefPaneController() {
    // The callbacks capture `this` and touch the child widgets. Those are still alive here, as the
    // QWidget base deletes them after this body has run.
    m_observations.clear();
}

QYAddSmartGroupWindowController* QYAssistantPrefPaneController::smartGroupController() const {
    return m_smartGroupController;
}

QString QYAssistantPrefPaneController::toolbarItemLabel() const {
    return QYLocalizedString("Assistant");
}

QIcon QYAssistantPrefPaneController::toolbarItemImage() const {
    // The tint is taken from the palette at the time of the call, so an icon already handed out
    // keeps its colour when the palette changes.
    return SymbolImage::icon(QStringLiteral("filemenu.and.selection"), palette().color(QPalette::WindowText));
}

QString QYAssistantPrefPaneController::copyAction() {
    return QYLocalizedString("Copy selected snippet to clipboard");
}

QString QYAssistantPrefPaneController::openAction() {
    return QYLocalizedString("Open selected snippet in main window");
}

QString QYAssistantPrefPaneController::pasteAction() {
    return QYLocalizedString("Paste selected snippet to active app");
}

QString QYAssistantPrefPaneController::actionNote(quint64 code) {
    switch (code) {
    case 1:
        return copyAction();
    case 2:
        return openAction();
    case 3:
        return pasteAction();
    default:
        return QString();
    }
}

void QYAssistantPrefPaneController::build() {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(30, 24, 30, 24);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    // The next free grid row. A label is added at `row` without moving on, and the control beside
    // it uses `row++`, so both share a line: the shortcut takes row 0, the check boxes rows 1 and
    // 2, a spacer row 3, and the primary action row 4 with its note in row 5.
    int row = 0;
    const auto label = [this](const char* text) {
        auto* l = new QLabel(QYLocalizedString(text), this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };

    grid->addWidget(label("Assistant shortcut:"), row, 0);
    m_menubarShortcutRecorder = new platform::ShortcutRecorder(this);
    m_menubarShortcutRecorder->setObjectName(QStringLiteral("menubarShortcutRecorder"));
    m_menubarShortcutRecorder->setMinimumWidth(180);
    grid->addWidget(m_menubarShortcutRecorder, row++, 1, Qt::AlignLeft);
    // The recorder's value goes to the setting alone. The observer of that key then puts it back
    // into the recorder with signals blocked, which ends the round.
    connect(m_menubarShortcutRecorder, &platform::ShortcutRecorder::objectValueChanged, this,
            [](const QVariant& value) { settings().setMenubarShortcut(value); });

    m_showMenubarIcon = new QCheckBox(QYLocalizedString("Show icon in the menu bar"), this);
    m_showMenubarIcon->setObjectName(QStringLiteral("showMenubarIcon"));
    grid->addWidget(m_showMenubarIcon, row++, 1);
    // toggled is emitted for setChecked from code as well as for a click, so code that sets this
    // box must block its signals or it writes the setting again.
    connect(m_showMenubarIcon, &QCheckBox::toggled, this, [](bool on) { settings().setShowMenubarIcon(on); });
    m_hideDockIcon = new QCheckBox(QYLocalizedString("Hide windows from the task bar"), this);
    m_hideDockIcon->setObjectName(QStringLiteral("hideDockIcon"));
    grid->addWidget(m_hideDockIcon, row++, 1);
    connect(m_hideDockIcon, &QCheckBox::toggled, this, [](bool on) { settings().setHideDockIcon(on); });

    grid->setRowMinimumHeight(row++, 8);
    grid->addWidget(label("Primary action:"), row, 0);
    m_primarySelector = actionSelector(this);
    m_primarySelector->setObjectName(QStringLiteral("primaryActionSelector"));
    grid->addWidget(m_primarySelector, row++, 1, Qt::AlignLeft);
    m_primaryAction = new QLabel(this);
    m_primaryAction->setObjectName(QStringLiteral("primaryAction"));
    m_primaryAction->setEnabled(false);
    grid->addWidget(m_primaryAction, row++, 1);
    // activated is emitted for a choice made by the user and not for setCurrentIndex, so showing a
    // stored code in the box doesn't write it back.
    connect(m_primarySelector, &QComboBox::activated, this, [this](int index) {
        settings().setAssistantPrimaryAction(quint64(m_primarySelector->itemData(index).toLongLong()));
    });

    grid->addWidget(label("Secondary action (Alt):"), row, 0);
    m_secondarySelector = actionSelector(this);
    m_secondarySelector->setObjectName(QStringLiteral("secondaryActionSelector"));
    grid->addWidget(m_secondarySelector, row++, 1, Qt::AlignLeft);
    m_optionAction = new QLabel(this);
    m_optionAction->setObjectName(QStringLiteral("optionAction"));
    m_optionAction->setEnabled(false);
    grid->addWidget(m_optionAction, row++, 1);
    connect(m_secondarySelector, &QComboBox::activated, this, [this](int index) {
        settings().setAssistantSecondaryAction(quint64(m_secondarySelector->itemData(index).toLongLong()));
    });

    grid->setRowMinimumHeight(row++, 8);
    grid->addWidget(label("Default snippets:"), row, 0);
    m_latest = new QRadioButton(QYLocalizedString("Latest snippets"), this);
    m_latest->setObjectName(QStringLiteral("assistantDefaultOptionLatest"));
    // The tag is the mode stored when the button is clicked: 0 here and 1 for the custom button.
    // updateDefaultSnippetsRadioButtonStates maps the same numbers back to the buttons.
    m_latest->setProperty("tag", 0);
    grid->addWidget(m_latest, row++, 1);
    auto* customRow = new QHBoxLayout();
    m_custom = new QRadioButton(QYLocalizedString("Custom"), this);
    m_custom->setObjectName(QStringLiteral("assistantDefaultOptionCustom"));
    m_custom->setProperty("tag", 1);
    m_editPredicate = new QPushButton(QYLocalizedString("Edit…"), this);
    m_editPredicate->setObjectName(QStringLiteral("editPredicate"));
    customRow->addWidget(m_custom);
    customRow->addWidget(m_editPredicate);
    customRow->addStretch();
    grid->addLayout(customRow, row++, 1);
    // The two radio buttons are set from the setting, not by each other.
    for (QRadioButton* radio : {m_latest, m_custom}) {
        // Without exclusivity, a click on a button that is already checked unchecks it.
        // changeDefaultSnippets therefore sets both buttons again after each click.
        radio->setAutoExclusive(false);
        // clicked is not emitted by setChecked, so the buttons can be set from the mode without
        // blocking their signals.
        connect(radio, &QRadioButton::clicked, this, [this, radio] { changeDefaultSnippets(radio); });
    }
    connect(m_editPredicate, &QPushButton::clicked, this, [this] { editAssistantDefaultSnippetsPredicate(m_editPredicate); });

    grid->setColumnStretch(1, 1);
    // The row after the last one takes the spare height, which keeps the controls together at the
    // top.
    grid->setRowStretch(row, 1);
}

// Copies the settings into the controls and writes nothing back. The radio buttons and the action
// notes have update methods of their own.
void QYAssistantPrefPaneController::syncControlsFromSettings() {
    const bool showIcon = settings().showMenubarIcon();
    {
        // Unblocked, setChecked would emit toggled and write the setting from within the observer
        // that is reacting to it.
        QSignalBlocker a(m_showMenubarIcon), b(m_hideDockIcon);
        m_showMenubarIcon->setChecked(showIcon);
        m_hideDockIcon->setChecked(settings().hideDockIcon());
    }
    selectCode(m_primarySelector, settings().assistantPrimaryAction());
    selectCode(m_secondarySelector, settings().assistantSecondaryAction());
    QSignalBlocker c(m_menubarShortcutRecorder);
    m_menubarShortcutRecorder->setObjectValue(settings().menubarShortcut());
    // The shortcut can be recorded only while the tray icon is on, as the icon's manager ignores
    // the shortcut without it.
    m_menubarShortcutRecorder->setEnabled(showIcon);
}

void QYAssistantPrefPaneController::observeSettings() {
    platform::UserDefaults& defaults = settings().userDefaults();
    // The controls are brought up to date before the change is applied, so they already show the
    // new value when the hook runs.
    m_observations.push_back(defaults.addObserver(K::hideDockIcon, [this](const QString&) {
        syncControlsFromSettings();
        hideDockIconDidChange();
    }));
    m_observations.push_back(defaults.addObserver(K::showMenubarIcon, [this](const QString&) {
        syncControlsFromSettings();
        showMenubarIconDidChange();
    }));
    // Both action keys share one callback, and the key name passed to it tells actionDidChange
    // which of the two settings to read.
    for (const QLatin1StringView key : {K::assistantPrimaryAction, K::assistantSecondaryAction})
        m_observations.push_back(defaults.addObserver(key, [this](const QString& changed) {
            syncControlsFromSettings();
            actionDidChange(changed);
        }));
    m_observations.push_back(defaults.addObserver(K::menubarShortcut, [this](const QString&) {
        QSignalBlocker blocker(m_menubarShortcutRecorder);
        m_menubarShortcutRecorder->setObjectValue(settings().menubarShortcut());
    }));
    m_observations.push_back(defaults.addObserver(K::assistantDefaultSnippetsMode, [this](const QString&) {
        updateDefaultSnippetsRadioButtonStates();
    }));
}

// Applies the tray icon setting. If the icon is turned off while hideDockIcon is true, this also
// writes hideDockIcon as false, and the observer of that key then applies the regular policy
// through hideDockIconDidChange.
void QYAssistantPrefPaneController::showMenubarIconDidChange() {
    const bool on = settings().showMenubarIcon();
    if (on) {
        if (m_hooks.addMenubarIcon)
            m_hooks.addMenubarIcon();
    } else {
        if (m_hooks.removeMenubarIcon)
            m_hooks.removeMenubarIcon();
        // Without the tray icon and without task-bar entries nothing would lead back to the
        // program: the task-bar entries come back.
        if (settings().hideDockIcon())
            settings().setHideDockIcon(false);
    }
    m_menubarShortcutRecorder->setEnabled(on);
    // The Edit button depends on the tray icon as well as on the mode, so it has to be worked out
    // again here.
    updateDefaultSnippetsRadioButtonStates();
}

void QYAssistantPrefPaneController::hideDockIconDidChange() {
    const bool hide = settings().hideDockIcon();
    if (m_hooks.applyDockIconPolicy)
        m_hooks.applyDockIconPolicy(hide);
    if (hide) {
        // The window is looked up now but used 200 ms later, when it may have been deleted; the
        // QPointer is then null and the window calls are skipped.
        QPointer<QWidget> preferences = window();
        // With `this` as context, the timer does nothing once the pane is destroyed. The
        // preferences window is brought back from the event loop, after the policy change above
        // has returned.
        QTimer::singleShot(200, this, [preferences] {
            platform::Application::shared().activateIgnoringOtherApps();
            if (preferences) {
                preferences->show();
                preferences->raise();
                preferences->activateWindow();
            }
        });
    }
}

void QYAssistantPrefPaneController::actionDidChange(const QString& key) {
    const quint64 code = key == K::assistantPrimaryAction ? settings().assistantPrimaryAction()
                                                          : settings().assistantSecondaryAction();
    // Code 3 is pasting, the one action that needs the accessibility permission. Choosing it
    // without the permission shows the alert, but the setting stays at 3.
    if (code == 3)
        showAccessibilityHelpIfNeeded();
    updateActionNotes();
}

void QYAssistantPrefPaneController::changeDefaultSnippets(QObject* sender) {
    // Without a sender the stored mode is left alone and the buttons are just refreshed from it.
    if (sender)
        settings().setAssistantDefaultSnippetsMode(sender->property("tag").toLongLong());
    // Needed even when the mode stays the same: a click on the checked "Latest" button unchecks it
    // and stores 0 again, and this call checks it once more.
    updateDefaultSnippetsRadioButtonStates();
}

// A mode other than 0 or 1 leaves the buttons as they are. Edit is enabled only for the custom
// mode with the tray icon on: mode 1 without the icon checks "Custom" but keeps Edit disabled.
void QYAssistantPrefPaneController::updateDefaultSnippetsRadioButtonStates() {
    const qint64 mode = settings().assistantDefaultSnippetsMode();
    if (mode == 1) {
        m_latest->setChecked(false);
        m_custom->setChecked(true);
        m_editPredicate->setEnabled(settings().showMenubarIcon());
    } else if (mode == 0) {
        m_latest->setChecked(true);
        m_custom->setChecked(false);
        m_editPredicate->setEnabled(false);
    }
}

void QYAssistantPrefPaneController::updateActionNotes() {
    const QString primary = actionNote(settings().assistantPrimaryAction());
    // actionNote gives a null string for a code outside 1 to 3, and the label then keeps the text
    // it had.
    if (!primary.isNull())
        m_primaryAction->setText(primary);
    const QString secondary = actionNote(settings().assistantSecondaryAction());
    if (!secondary.isNull())
        m_optionAction->setText(secondary);
}

void QYAssistantPrefPaneController::showAccessibilityHelpIfNeeded() {
    // A missing hook counts as no permission, so the alert is shown in that case too.
    if (m_hooks.isAppTrustedForAccessibility && m_hooks.isAppTrustedForAccessibility())
        return;
    if (m_hooks.requestAccessibilityAccessIfNeeded)
        m_hooks.requestAccessibilityAccessIfNeeded();
    auto* alert = AlertQuillery::detail::make<QMessageBox>(
        QMessageBox::Critical, QYLocalizedString("Accessibility Access Required"),
        QYLocalizedString("Quillery requires accessibility permissions in order to paste content into the "
                          "active app.") +
            QStringLiteral("\n\n") +
            QYLocalizedString("Pasting into another application needs an X11 session with the XTEST "
                              "extension. Log in to an X11 session (not Wayland) to use this action."),
        nullptr);
    alert->setObjectName(QStringLiteral("accessibilityAlert"));
    AlertQuillery::addButton(alert, AlertQuillery::okButtonTitle(), AlertQuillery::KeyEquivalent::Return);
    platform::SheetQueue::present(alert, window());
}

void QYAssistantPrefPaneController::editAssistantDefaultSnippetsPredicate(QObject*) {
    QYAddSmartGroupWindowController* sheet = m_smartGroupController;
    // A second call while the sheet is open would overwrite what the user is editing and connect
    // another finished handler. The pointer is null once the sheet has been deleted.
    if (!sheet || sheet->isVisible())
        return;
    sheet->setPredicateName(QString());
    sheet->setPredicateString(settings().assistantDefaultSnippetsCustomPredicateString());
    sheet->setSortMethod(int(settings().assistantDefaultSnippetsSortMethod()));
    sheet->setWindowModality(Qt::WindowModal);
    // The sheet outlives each edit, so a lasting connection would add one more handler every time:
    // by the third edit the result would be saved three times.
    connect(
        sheet, &QDialog::finished, this,
        [this, sheet](int result) {
            // 1 is QDialog::Accepted. When the sheet is cancelled, both settings keep their old
            // values.
            if (result == 1) {
                settings().setAssistantDefaultSnippetsCustomPredicateString(sheet->predicateString());
                settings().setAssistantDefaultSnippetsSortMethod(sheet->sortMethod());
            }
            // Runs for either result, and must follow the reads above, which take the edited
            // predicate and sort method from the sheet.
            sheet->resetPredicateAndTitle();
        },
        Qt::SingleShotConnection);
    // open returns at once, so the result is handled in the finished handler and not after this
    // call.
    sheet->open();
}
