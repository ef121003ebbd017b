#include "quickaccess/QYPasteManager.h"

#include "QuilleryKit/UI/KeyManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

void QYPasteManager::pasteStringToForegroundApp(const QString& string, double delaySeconds) {
    const int milliseconds = std::max(0, int(delaySeconds * 1000.0 + 0.5));
    QTimer::singleShot(milliseconds, qApp, [string] { pasteString(string); });
}

void QYPasteManager::pasteString(const QString& string) {
    // Only plain text, nothing else of what the clipboard held before. Each selection owns its
    // own copy of the data.
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* data = new QMimeData();
    data->setText(string);
    clipboard->setMimeData(data, QClipboard::Clipboard);
    if (clipboard->supportsSelection()) {
        auto* selection = new QMimeData();
        selection->setText(string);
        clipboard->setMimeData(selection, QClipboard::Selection);
    }
    KeyManager::performKey(InsertKeyCode, ShiftFlags);
}
