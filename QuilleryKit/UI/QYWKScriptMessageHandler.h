#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

// What a page's script messages reach: the real handler of a message name.
class QYWKScriptMessageHandlerDelegate {
public:
    virtual ~QYWKScriptMessageHandlerDelegate() = default;
    virtual void didReceiveScriptMessage(const QString& name, const QVariant& body) = 0;
};

// The object a web page's channel holds in place of the real handler of one message name. It
// keeps the handler weakly, so the handler can go while the page still holds this object; a
// message that arrives after that is dropped. Registered with a QWebChannel, the page calls
// postMessage(body).
class QYWKScriptMessageHandler : public QObject {
    Q_OBJECT
public:
    // `delegate` must be a QObject implementing QYWKScriptMessageHandlerDelegate.
    template <class Delegate>
    QYWKScriptMessageHandler(Delegate* delegate, const QString& name, QObject* parent = nullptr)
        : QObject(parent), m_delegateObject(delegate), m_delegate(delegate), m_name(name) {}

    QString name() const { return m_name; }
    bool hasDelegate() const { return !m_delegateObject.isNull(); }

    Q_INVOKABLE void postMessage(const QVariant& body) {
        if (m_delegateObject)
            m_delegate->didReceiveScriptMessage(m_name, body);
    }

private:
    QPointer<QObject> m_delegateObject;
    QYWKScriptMessageHandlerDelegate* m_delegate;
    QString m_name;
};
