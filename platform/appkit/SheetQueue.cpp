#include "platform/appkit/SheetQueue.h"

#include <QCoreApplication>
#include <QPointer>

#include <deque>

namespace platform {
namespace {

const char* const kLineName = "platform.SheetQueue";

// The line of sheets of one window (or of the application), kept as a child of the window so
// that it goes away with it.
class SheetLine : public QObject {
public:
    explicit SheetLine(QWidget* window, QObject* parent) : QObject(parent), m_window(window) {
        setObjectName(QString::fromLatin1(kLineName));
    }

    void enqueue(QDialog* dialog, std::function<void()> completion) {
        if (m_window && dialog->parentWidget() != m_window)
            dialog->setParent(m_window, dialog->windowFlags() | Qt::Dialog);
        m_pending.push_back({QPointer<QObject>(dialog), dialog, std::move(completion)});
        if (!m_current)
            showNext();
    }

    QDialog* current() const { return m_current ? m_currentDialog : nullptr; }
    int pendingCount() const {
        int count = 0;
        for (const Pending& p : m_pending)
            count += p.guard ? 1 : 0;
        return count;
    }

private:
    // Guarded as QObject: the guards are read from the destroyed() signal, when the dialog is no
    // longer a QDialog.
    struct Pending {
        QPointer<QObject> guard;
        QDialog* dialog;
        std::function<void()> completion;
    };

    void showNext() {
        while (!m_pending.empty()) {
            Pending next = std::move(m_pending.front());
            m_pending.pop_front();
            if (!next.guard)
                continue; // deleted while it waited
            QDialog* dialog = next.dialog;
            m_current = dialog;
            m_currentDialog = dialog;
            connect(
                dialog, &QDialog::finished, this,
                [this, dialog, completion = std::move(next.completion)](int) {
                    if (completion)
                        completion();
                    dialog->deleteLater();
                    if (m_current && m_currentDialog == dialog) {
                        m_current = nullptr;
                        m_currentDialog = nullptr;
                        showNext();
                    }
                },
                Qt::SingleShotConnection);
            // A sheet deleted by someone else without closing must not hold up the line.
            connect(dialog, &QObject::destroyed, this, [this] {
                if (!m_current)
                    showNext();
            });
            dialog->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
            dialog->show();
            return;
        }
    }

    QWidget* m_window;
    QPointer<QObject> m_current;
    QDialog* m_currentDialog = nullptr;
    std::deque<Pending> m_pending;
};

SheetLine* lineFor(QWidget* window, bool create) {
    if (window) {
        window = window->window();
        // Only SheetLine objects carry this name.
        auto* line = static_cast<SheetLine*>(
            window->findChild<QObject*>(QString::fromLatin1(kLineName), Qt::FindDirectChildrenOnly));
        if (!line && create)
            line = new SheetLine(window, window);
        return line;
    }
    static QPointer<SheetLine> applicationLine;
    if (!applicationLine && create)
        applicationLine = new SheetLine(nullptr, QCoreApplication::instance());
    return applicationLine.data();
}

} // namespace

void SheetQueue::present(QDialog* dialog, QWidget* window, std::function<void()> completion) {
    if (!dialog)
        return;
    lineFor(window, true)->enqueue(dialog, std::move(completion));
}

QDialog* SheetQueue::currentSheet(QWidget* window) {
    SheetLine* line = lineFor(window, false);
    return line ? line->current() : nullptr;
}

int SheetQueue::pendingCount(QWidget* window) {
    SheetLine* line = lineFor(window, false);
    return line ? line->pendingCount() : 0;
}

} // namespace platform
