/*
 * Builds menu rows and separators, measures titles on demand and runs a row's action.
 */
#include "snippetview/ComboMenu/ComboMenuItem.h"

#include <QApplication>
#include <QFontMetricsF>

ComboMenuItem::ComboMenuItem(const QString& title, Action action) : m_title(title), m_action(std::move(action)) {}

ComboMenuItem::Ptr ComboMenuItem::separatorItem() {
    auto item = std::make_shared<ComboMenuItem>(QString(), ComboMenuItem::Action());
    // A separator has an empty title and an empty action, so sendAction returns false for it too.
    item->m_separator = true;
    return item;
}

double ComboMenuItem::intrinsicTitleWidth() const {
    if (m_separator)
        return 0;
    // A negative width means not measured yet; a later change of the application font does not
    // alter the stored value.
    if (m_intrinsicTitleWidth < 0)
        m_intrinsicTitleWidth = QFontMetricsF(QApplication::font()).horizontalAdvance(m_title);
    return m_intrinsicTitleWidth;
}

bool ComboMenuItem::sendAction() {
    if (!m_action)
        return false;
    m_action(this);
    return true;
}
