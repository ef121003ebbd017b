#pragma once

#include "platform/appkit/SplitViewItem.h"

#include <QList>
#include <QString>
#include <QWidget>

class QSplitter;
class QTimer;

namespace platform {

class UserDefaults;

// A horizontal split view of panes (SplitViewItem) side by side. The divider positions are kept
// in the user defaults under "NSSplitView Subview Frames <autosave name>" (one width per pane,
// comma-separated) and restored when the name is set. A pane whose preferred fraction is given
// takes that share of the width when it has no remembered width.
class SplitViewController : public QWidget {
    Q_OBJECT
public:
    // `splitView`, when given, is the split view to use (a subclass that draws its own dividers);
    // the controller takes it over.
    explicit SplitViewController(UserDefaults& defaults, QWidget* parent = nullptr,
                                 QSplitter* splitView = nullptr);

    QSplitter* splitView() const { return m_splitter; }
    void addSplitViewItem(SplitViewItem* item);
    QList<SplitViewItem*> splitViewItems() const { return m_items; }

    QString autosaveName() const { return m_autosaveName; }
    // Sets the name and restores the widths saved under it.
    void setAutosaveName(const QString& name);
    static QString defaultsKey(const QString& autosaveName);

    // Collapses or expands the first pane that can collapse.
    void toggleSidebar();

protected:
    // After the panes changed their widths (divider dragged, window resized, pane shown or
    // hidden).
    virtual void splitViewDidResizeSubviews();
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void dividerMoved();
    void itemCollapsedChanged(SplitViewItem* item, bool collapsed);
    void applyPreferredWidths();
    void saveWidths();

    UserDefaults& m_defaults;
    QSplitter* m_splitter;
    QList<SplitViewItem*> m_items;
    QString m_autosaveName;
    QList<int> m_restoredWidths;
    QList<int> m_expandedWidths;
    QTimer* m_saveTimer;
    bool m_laidOut = false;
};

} // namespace platform
