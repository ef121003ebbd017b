#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

// One row of a combo menu: a title, an action sent to a target with the item as sender, client
// data and a state (1 check mark, -1 circle, anything else none). A separator is a thin row that
// can never be chosen; a row without action is dimmed and cannot be chosen either.
class ComboMenuItem : public QObject {
    Q_OBJECT
public:
    using Ptr = std::shared_ptr<ComboMenuItem>;

    // `action` names a slot or Q_INVOKABLE method of the target taking the item (QObject*) or
    // nothing; empty for none. The item does not own the target.
    ComboMenuItem(const QString& title, QObject* target, const QByteArray& action);
    static Ptr separatorItem();

    QString title() const { return m_title; }
    QObject* target() const { return m_target; }
    QByteArray action() const { return m_action; }
    bool hasAction() const { return !m_action.isEmpty(); }
    bool isSeparatorItem() const { return m_separator; }
    QVariant representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant& object) { m_representedObject = object; }
    int state() const { return m_state; }
    void setState(int state) { m_state = state; }
    // The title's width in the system font, measured once; 0 for a separator.
    double intrinsicTitleWidth() const;
    // Sends the action to the target with the item as sender; false when nothing was sent.
    bool sendAction();

private:
    QString m_title;
    QPointer<QObject> m_target;
    QByteArray m_action;
    bool m_separator = false;
    QVariant m_representedObject;
    int m_state = 0;
    mutable double m_intrinsicTitleWidth = -1;
};
