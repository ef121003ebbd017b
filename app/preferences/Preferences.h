#pragma once

#include "QuilleryKit/UI/Preferences/PreferencesWindowController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class PreferencePane;
struct QMetaObject;

// The preferences window of the program: built when first asked for, shown, optionally with a
// given pane forward, and let go with all its panes when the user closes it, so that the next
// opening starts from fresh panes.
//
// Main thread.
class Preferences : public QObject {
    Q_OBJECT
public:
    using PaneFactory = std::function<PreferencePane*()>;
    struct PaneSlot {
        QString identifier;
        PaneFactory make;
    };

    static Preferences& shared();
    // A window owner of its own (tests); the program uses shared().
    Preferences();
    ~Preferences() override;

    // The nine panes in toolbar order. A pane whose class is not part of this build is an empty
    // pane under its own name.
    QList<PaneSlot> paneSlots() const { return m_slots; }
    // Replaces the maker of the pane with that identifier (a pane delivered by another part of
    // the program). False when no slot has the identifier.
    bool setPaneFactory(const QString& identifier, PaneFactory make);
    // For tests: replaces the whole list.
    void setPaneSlots(QList<PaneSlot> paneSlots) { m_slots = std::move(paneSlots); }

    // Builds the window when there is none and shows it; with a class, brings forward the first
    // pane whose class is exactly that one (a subclass does not match).
    void showWindowWithTabClass(const QMetaObject* paneClass);
    template <class Pane> void showWindowWithTabClass() { showWindowWithTabClass(&Pane::staticMetaObject); }
    // The same, naming the pane by its identifier (panes that are not part of this build).
    void showWindowWithIdentifier(const QString& identifier);
    void showWindow();

    PreferencesWindowController* preferencesWindowController() const { return m_controller; }

    static QList<PaneSlot> defaultPaneSlots();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindowIfNeeded();
    void windowWillClose();
    // The window takes the light or dark look of its appearance source, the main window.
    void followAppearanceSource();

    QList<PaneSlot> m_slots;
    QPointer<PreferencesWindowController> m_controller;
    QPointer<QWidget> m_appearanceSource;
};
