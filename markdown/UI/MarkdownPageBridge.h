#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The object the preview page reaches over QWebChannel ("bridge"): it pushes its geometry as JSON.
// Private to QYMarkdownView.
class MarkdownPageBridge : public QObject {
    Q_OBJECT
public:
    explicit MarkdownPageBridge(std::function<void(const QString&)> receiver, QObject* parent = nullptr)
        : QObject(parent), m_receiver(std::move(receiver)) {}

public slots:
    void report(const QString& json) {
        if (m_receiver)
            m_receiver(json);
    }

private:
    std::function<void(const QString&)> m_receiver;
};
