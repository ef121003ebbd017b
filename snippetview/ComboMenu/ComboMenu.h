#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>

class ComboMenuItemProviding;
class ComboMenuWindowController;
class QWidget;

// A pop-up list that looks and behaves like a menu but carries an optional search bar: typing
// narrows the list, arrow keys and the mouse move through it, and choosing a row sends its action
// and closes the list with a short fade. The rows come from the item provider, asked again with
// the typed text each time it settles.
class ComboMenu {
public:
    // The provider must outlive the menu (it is not owned).
    explicit ComboMenu(ComboMenuItemProviding* provider);
    ~ComboMenu();
    ComboMenu(const ComboMenu&) = delete;
    ComboMenu& operator=(const ComboMenu&) = delete;

    // Opens the menu with its lower-left corner at the point of the view; it grows up and to the
    // right from there.
    void popUpAt(const QPoint& point, QWidget* view, bool showSearchBar);
    void fadeOut();
    bool isVisible() const;

    QString placeholderString() const { return m_placeholderString; }
    void setPlaceholderString(const QString& placeholder);
    bool forceStateColumn() const { return m_forceStateColumn; }
    void setForceStateColumn(bool force);

    ComboMenuWindowController* windowController() const;

private:
    ComboMenuItemProviding* m_itemProvider;
    QPointer<ComboMenuWindowController> m_windowController;
    QString m_placeholderString;
    bool m_forceStateColumn = false;
};
