#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

// One row of a combo menu: a title, an action called with the item as sender, client data and a
// state (1 check mark, -1 circle, anything else none). A separator is a thin row that
// can never be chosen; a row without action is dimmed and cannot be chosen either.
class ComboMenuItem : public QObject {
    Q_OBJECT
public:
    using Ptr = std::shared_ptr<ComboMenuItem>;

    using Action = std::function<void(ComboMenuItem* sender)>;
    // `action` is what choosing the row does; none for a row that cannot be chosen.
    ComboMenuItem(const QString& title, Action action);
    static Ptr separatorItem();

    QString title() const { return m_title; }
    bool hasAction() const { return bool(m_action); }
    bool isSeparatorItem() const { return m_separator; }
    QVariant representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant& object) { m_representedObject = object; }
    int state() const { return m_state; }
    void setState(int state) { m_state = state; }
    // The title's width in the system font, measured once; 0 for a separator.
    double intrinsicTitleWidth() const;
    // Calls the action with the item as sender; false when the row has none.
    bool sendAction();

private:
    QString m_title;
    Action m_action;
    bool m_separator = false;
    QVariant m_representedObject;
    int m_state = 0;
    mutable double m_intrinsicTitleWidth = -1;
};
