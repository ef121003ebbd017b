#include "snippetview/ComboMenu/ComboMenuItem.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMetaMethod>

ComboMenuItem::ComboMenuItem(const QString& title, QObject* target, const QByteArray& action)
    : m_title(title), m_target(target), m_action(action) {}

ComboMenuItem::Ptr ComboMenuItem::separatorItem() {
    auto item = std::make_shared<ComboMenuItem>(QString(), nullptr, QByteArray());
    item->m_separator = true;
    return item;
}

double ComboMenuItem::intrinsicTitleWidth() const {
    if (m_separator)
        return 0;
    if (m_intrinsicTitleWidth < 0)
        m_intrinsicTitleWidth = QFontMetricsF(QApplication::font()).horizontalAdvance(m_title);
    return m_intrinsicTitleWidth;
}

bool ComboMenuItem::sendAction() {
    if (!m_target || m_action.isEmpty())
        return false;
    const QMetaObject* meta = m_target->metaObject();
    const QByteArray withSender = QMetaObject::normalizedSignature(m_action + "(QObject*)");
    if (meta->indexOfMethod(withSender.constData()) >= 0)
        return QMetaObject::invokeMethod(m_target, m_action.constData(), Q_ARG(QObject*, this));
    return QMetaObject::invokeMethod(m_target, m_action.constData());
}
