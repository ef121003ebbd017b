#pragma once

#include "snippetview/ComboMenu/ComboMenuItem.h"

#include <QFrame>
#include <QList>
#include <QPointer>

class ComboMenuItemProviding;
class QLineEdit;
class QListWidget;
class QPropertyAnimation;
class QTimer;

// The window of a combo menu: a borderless pop-up with the search bar above the list. It loads the
// rows, sizes and places itself, handles keys, clicks and dismissal, and fades out after a choice.
class ComboMenuWindowController : public QFrame {
    Q_OBJECT
public:
    static constexpr int rowHeight = 22;
    static constexpr int separatorHeight = 11;
    static constexpr int verticalPadding = 5;
    static constexpr int roomWithoutStateColumn = 16;
    static constexpr int roomWithStateColumn = 38;
    static constexpr int searchBarHeight = 26;
    static constexpr int minimumWidthWithSearchBar = 154;
    static constexpr int minimumHeightWhileSearching = 300;
    static constexpr int screenMargin = 20;
    static constexpr int searchDebounceMilliseconds = 100;
    static constexpr int flashPhaseMilliseconds = 50;
    static constexpr int fadeOutMilliseconds = 200;

    explicit ComboMenuWindowController(ComboMenuItemProviding* provider);

    void setPlaceholderString(const QString& placeholder);
    void setForceStateColumn(bool force) { m_forceStateColumn = force; }

    void popUpAt(const QPoint& point, QWidget* view, bool showSearchBar);
    void reloadItemsForTextInput(const QString& text);
    void updateWindowFrame();
    void revealSearchBar();
    // Chooses the row: flashes it, then sends the action of that very item and fades out.
    void performItemAtRow(int row);
    void fadeOut();
    bool isFadingOut() const { return m_fadingOut; }
    bool hasSearchText() const;
    bool showStateColumn() const { return m_showStateColumn; }
    bool isSearchBarShown() const;
    bool isSelectableRow(int row) const;

    QList<ComboMenuItem::Ptr> items() const { return m_items; }
    QLineEdit* searchField() const { return m_searchField; }
    QListWidget* tableView() const { return m_tableView; }

    // Content size of the rows: width from the widest title, height from the rows and the search
    // bar.
    static QSize contentSize(const QList<ComboMenuItem::Ptr>& items, bool showStateColumn,
                             bool showSearchBar);
    // The frame on the visible screen area for a menu whose lower-left corner is `anchor` (it grows
    // up and to the right). When the anchor leaves no room, the menu moves onto the screen.
    static QRect fittingFrame(const QRect& visible, const QPoint& anchor, const QSize& content,
                              bool showSearchBar, bool hasSearchText);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void sendActionOfItem(const ComboMenuItem::Ptr& item);
    void selectRow(int row);
    int nextSelectableRow(int after, int step) const;

    ComboMenuItemProviding* m_itemProvider;
    QList<ComboMenuItem::Ptr> m_items;
    bool m_forceStateColumn = false;
    bool m_showStateColumn = false;
    bool m_enableMouseTracking = true;
    bool m_fadingOut = false;
    QPoint m_anchor;
    QWidget* m_searchContainer = nullptr;
    QLineEdit* m_searchField = nullptr;
    QListWidget* m_tableView = nullptr;
    QTimer* m_searchDebounce = nullptr;
    QPointer<QPropertyAnimation> m_fade;
};
