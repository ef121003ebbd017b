/*
 * Arranges panes side by side in a splitter, remembers how wide each was and stores those widths
 * in the user defaults. Pane i has the same index in m_items, m_expandedWidths and the splitter,
 * so the three must grow together. Add the panes and set the autosave name before the first show,
 * because that is when restored or preferred widths are applied. Afterwards divider drags update
 * the remembered widths, expanding a pane uses them, and both start the timer that saves them.
 */
#include "platform/appkit/SplitViewController.h"

#include "platform/appkit/Application.h"
#include "platform/foundation/UserDefaults.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace platform {

SplitViewController::SplitViewController(UserDefaults& defaults, QWidget* parent, QSplitter* splitView)
    : QWidget(parent), m_defaults(defaults),
      m_splitter(splitView ? splitView : new QSplitter(Qt::Horizontal)), m_saveTimer(new QTimer(this)) {
    m_splitter->setParent(this);
    m_splitter->setOrientation(Qt::Horizontal);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
    m_splitter->setChildrenCollapsible(false);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { dividerMoved(); });
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(250);
    connect(m_saveTimer, &QTimer::timeout, this, &SplitViewController::saveWidths);
    // Quitting within 250 ms of the last change would otherwise lose it, so a pending save is
    // carried out here at once.
    connect(&Application::shared(), &Application::willTerminate, this, [this] {
        if (m_saveTimer->isActive())
            saveWidths();
    });
}

QString SplitViewController::defaultsKey(const QString& autosaveName) {
    return QStringLiteral("NSSplitView Subview Frames ") + autosaveName;
}

// The pane's canCollapse() reaches the splitter only here, so set it before adding the item. The 0
// appended to m_expandedWidths means that no width is known yet.
void SplitViewController::addSplitViewItem(SplitViewItem* item) {
    item->setParent(this);
    m_items.append(item);
    m_expandedWidths.append(0);
    m_splitter->addWidget(item->view());
    m_splitter->setCollapsible(int(m_items.size()) - 1, item->canCollapse());
    item->view()->setVisible(!item->isCollapsed());
    connect(item, &SplitViewItem::collapsedChanged, this,
            [this, item](bool collapsed) { itemCollapsedChanged(item, collapsed); });
}

// Only parses: the widths wait in m_restoredWidths for the first show. One bad or negative part
// rejects the whole list, so "200, 600" gives {200, 600} but "200, x" leaves it empty and the
// preferred widths apply.
void SplitViewController::setAutosaveName(const QString& name) {
    m_autosaveName = name;
    m_restoredWidths.clear();
    const std::optional<QString> saved = m_defaults.stringForKey(defaultsKey(name));
    if (!saved)
        return;
    const QStringList parts = saved->split(QLatin1Char(','), Qt::SkipEmptyParts);
    QList<int> widths;
    for (const QString& part : parts) {
        bool ok = false;
        const int width = part.trimmed().toInt(&ok);
        if (!ok || width < 0)
            return;
        widths.append(width);
    }
    m_restoredWidths = widths;
}

void SplitViewController::toggleSidebar() {
    for (SplitViewItem* item : m_items) {
        if (item->canCollapse()) {
            item->setCollapsed(!item->isCollapsed());
            return;
        }
    }
}

void SplitViewController::splitViewDidResizeSubviews() {}

void SplitViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_laidOut && width() > 0) {
        m_laidOut = true;
        if (m_restoredWidths.size() == m_items.size()) {
            for (int i = 0; i < m_items.size(); ++i)
                m_expandedWidths[i] = m_restoredWidths[i];
            QList<int> sizes = m_restoredWidths;
            for (int i = 0; i < m_items.size(); ++i) {
                if (m_items[i]->isCollapsed())
                    sizes[i] = 0;
            }
            m_splitter->setSizes(sizes);
        } else {
            applyPreferredWidths();
        }
    }
}

void SplitViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    splitViewDidResizeSubviews();
}

// Fractions are served first and the panes without one split the rest evenly. With a total of 1000
// and fractions 0.2, -1 and -1, the sizes are 200, 400 and 400. A collapsed pane gets 0 and leaves
// its room to the others, but its fractional width is still remembered for later.
void SplitViewController::applyPreferredWidths() {
    const int total = std::max(m_splitter->width(), width());
    if (total <= 0)
        return;
    QList<int> sizes(m_items.size(), 0);
    int used = 0;
    int unspecified = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        const double fraction = m_items[i]->preferredThicknessFraction();
        if (fraction > 0) {
            sizes[i] = int(fraction * total + 0.5);
            m_expandedWidths[i] = sizes[i];
            if (!m_items[i]->isCollapsed())
                used += sizes[i];
        } else if (!m_items[i]->isCollapsed()) {
            ++unspecified;
        }
    }
    const int share = unspecified > 0 ? std::max(0, total - used) / unspecified : 0;
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->preferredThicknessFraction() <= 0)
            sizes[i] = share;
        if (m_items[i]->isCollapsed())
            sizes[i] = 0;
    }
    m_splitter->setSizes(sizes);
}

void SplitViewController::dividerMoved() {
    const QList<int> sizes = m_splitter->sizes();
    for (int i = 0; i < m_items.size() && i < sizes.size(); ++i) {
        SplitViewItem* item = m_items[i];
        if (item->isCollapsed())
            continue;
        // setCollapsed() runs itemCollapsedChanged() before it returns. The pane's last nonzero
        // width stays in m_expandedWidths, so expanding it can bring that width back.
        if (sizes[i] == 0 && item->canCollapse())
            item->setCollapsed(true);
        else if (sizes[i] > 0)
            m_expandedWidths[i] = sizes[i];
    }
    m_saveTimer->start();
    splitViewDidResizeSubviews();
}

void SplitViewController::itemCollapsedChanged(SplitViewItem* item, bool collapsed) {
    const int index = int(m_items.indexOf(item));
    if (index < 0)
        return;
    if (!collapsed && m_laidOut) {
        QList<int> sizes = m_splitter->sizes();
        int width = m_expandedWidths[index];
        if (width <= 0 && item->preferredThicknessFraction() > 0)
            width = int(item->preferredThicknessFraction() * m_splitter->width() + 0.5);
        if (width > 0 && index < sizes.size()) {
            // The pane that took the room when this one collapsed gives it back: the one that
            // grows with the window (a stretch factor), else the widest other pane.
            int donor = -1;
            // There is no break, so the last stretching pane that can spare the width wins. With
            // sizes {0, 900} and a remembered width of 200, pane 1 gives and the result is {200,
            // 700}.
            for (int i = 0; i < sizes.size(); ++i) {
                if (i != index && m_items[i]->view()->sizePolicy().horizontalStretch() > 0 &&
                    sizes[i] - width >= m_items[i]->view()->minimumSizeHint().width())
                    donor = i;
            }
            // Fixed before the second loop, which changes donor itself and must still compare the
            // remaining panes.
            const bool stretching = donor >= 0;
            for (int i = 0; !stretching && i < sizes.size(); ++i) {
                if (i != index && (donor < 0 || sizes[i] > sizes[donor]))
                    donor = i;
            }
            if (donor >= 0)
                sizes[donor] = std::max(0, sizes[donor] - width);
            sizes[index] = width;
            m_splitter->setSizes(sizes);
        }
    }
    m_saveTimer->start();
    splitViewDidResizeSubviews();
}

void SplitViewController::saveWidths() {
    m_saveTimer->stop();
    // Before the first layout the splitter's sizes say nothing about the panes yet, so the stored
    // widths are left alone.
    if (m_autosaveName.isEmpty() || !m_laidOut)
        return;
    const QList<int> sizes = m_splitter->sizes();
    QStringList parts;
    for (int i = 0; i < m_items.size() && i < sizes.size(); ++i) {
        // A collapsed pane is stored with its remembered width, not 0: collapsed at 200 beside a
        // pane of 800, it saves "200, 800".
        const int width = m_items[i]->isCollapsed() || sizes[i] == 0 ? m_expandedWidths[i] : sizes[i];
        parts.append(QString::number(width));
    }
    m_defaults.setString(parts.join(QStringLiteral(", ")), defaultsKey(m_autosaveName));
}

} // namespace platform
