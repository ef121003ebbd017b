#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class PreferencePane;
class QAction;
class QActionGroup;
class QStackedWidget;
class QToolBar;

// A window of preference panes: a toolbar with one checkable item per pane (its label and
// symbol), the panes stacked below it and one of them shown at a time. The window takes the size
// the shown pane asks for and is titled by its label. The window owns the panes.
//
// Keys: each pane's toolbar button is a Tab stop (Space shows its pane); Ctrl+PgDn and Ctrl+Tab
// show the next pane, Ctrl+PgUp and Ctrl+Shift+Tab the previous one, round the ends; Escape and
// Ctrl+W close the window.
//
// Closing the window tells every pane (preferenceWindowWillClose) and then emits willClose; the
// owner decides whether the window goes.
class PreferencesWindowController : public QWidget {
    Q_OBJECT
public:
    // `panes` in toolbar order; each one's paneWidget() is taken into the window.
    explicit PreferencesWindowController(const QList<PreferencePane*>& panes, QWidget* parent = nullptr);
    ~PreferencesWindowController() override;

    const QList<PreferencePane*>& panes() const { return m_panes; }
    PreferencePane* selectedPane() const;
    // Shows the pane of that identifier; false (and nothing changes) when no pane has it.
    bool selectPaneWithIdentifier(const QString& identifier);
    QToolBar* toolbar() const { return m_toolbar; }
    QAction* toolbarItem(const QString& identifier) const;

    // Brings the window forward (shown, raised, active).
    void showWindow();
    // Asks every pane for its toolbar image again (the symbols take the window's text colour,
    // which changes with its light or dark look).
    void reloadToolbarItemImages();

signals:
    void willClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void selectIndex(int index);
    void selectNeighbouringPane(int step);
    void fitToPane(PreferencePane* pane);

    QList<PreferencePane*> m_panes;
    QToolBar* m_toolbar = nullptr;
    QActionGroup* m_group = nullptr;
    QStackedWidget* m_stack = nullptr;
    bool m_closing = false;
};
