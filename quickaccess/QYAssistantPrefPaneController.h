#pragma once

#include "QuilleryKit/UI/Preferences/PreferencePane.h"
#include "platform/foundation/UserDefaults.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QYAddSmartGroupWindowController;
namespace platform {
class ShortcutRecorder;
}

// The Assistant pane of the preferences window: the assistant's global shortcut, the tray icon,
// whether the program keeps its task-bar entries, the primary and secondary actions of the
// panel's list with a note on each, and which snippets the list shows when nothing is searched
// (the newest, or those of a predicate edited in the smart-group sheet).
//
// On Linux, hiding the Dock icon means the program's windows leave the task bar (the tray icon
// stays), and the accessibility permission is simply whether synthetic key presses can be posted
// (an X11 session with XTEST): there is nothing to ask for.
class QYAssistantPrefPaneController : public QWidget, public PreferencePane {
    Q_OBJECT
public:
    // What the pane does to the rest of the program; the program's own unless replaced (tests).
    struct Hooks {
        std::function<void()> addMenubarIcon;
        std::function<void()> removeMenubarIcon;
        // Hidden: the accessory policy (no task-bar entries); shown: the regular one. The
        // program then comes forward (and, when hidden, shows the preferences window again).
        std::function<void(bool hideDockIcon)> applyDockIconPolicy;
        std::function<bool()> isAppTrustedForAccessibility;
        std::function<void()> requestAccessibilityAccessIfNeeded;
    };

    explicit QYAssistantPrefPaneController(QWidget* parent = nullptr);
    QYAssistantPrefPaneController(Hooks hooks, QWidget* parent);
    ~QYAssistantPrefPaneController() override;

    QString viewIdentifier() const override { return QStringLiteral("QYAssistantPrefPaneController"); }
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;
    QWidget* paneWidget() override { return this; }

    static QString copyAction();
    static QString openAction();
    static QString pasteAction();
    // The note of an action code; null for a code without one.
    static QString actionNote(quint64 code);

    Q_INVOKABLE void changeDefaultSnippets(QObject* sender);
    Q_INVOKABLE void editAssistantDefaultSnippetsPredicate(QObject* sender = nullptr);
    void updateDefaultSnippetsRadioButtonStates();
    void updateActionNotes();
    void showAccessibilityHelpIfNeeded();

    platform::ShortcutRecorder* menubarShortcutRecorder() const { return m_menubarShortcutRecorder; }
    QCheckBox* showMenubarIconCheckBox() const { return m_showMenubarIcon; }
    QCheckBox* hideDockIconCheckBox() const { return m_hideDockIcon; }
    QComboBox* primaryActionSelector() const { return m_primarySelector; }
    QComboBox* secondaryActionSelector() const { return m_secondarySelector; }
    QLabel* primaryAction() const { return m_primaryAction; }
    QLabel* optionAction() const { return m_optionAction; }
    QRadioButton* assistantDefaultOptionLatest() const { return m_latest; }
    QRadioButton* assistantDefaultOptionCustom() const { return m_custom; }
    QPushButton* editPredicate() const { return m_editPredicate; }
    QYAddSmartGroupWindowController* smartGroupController() const;

private:
    void build();
    void observeSettings();
    void showMenubarIconDidChange();
    void hideDockIconDidChange();
    void actionDidChange(const QString& key);
    void syncControlsFromSettings();

    Hooks m_hooks;
    platform::ShortcutRecorder* m_menubarShortcutRecorder = nullptr;
    QCheckBox* m_showMenubarIcon = nullptr;
    QCheckBox* m_hideDockIcon = nullptr;
    QComboBox* m_primarySelector = nullptr;
    QComboBox* m_secondarySelector = nullptr;
    QLabel* m_primaryAction = nullptr;
    QLabel* m_optionAction = nullptr;
    QRadioButton* m_latest = nullptr;
    QRadioButton* m_custom = nullptr;
    QPushButton* m_editPredicate = nullptr;
    QPointer<QYAddSmartGroupWindowController> m_smartGroupController;
    std::vector<platform::UserDefaults::Observation> m_observations;
};
