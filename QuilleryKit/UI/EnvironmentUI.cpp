/*
 * Thin wrappers over the running Qt application's clipboard, activation state and documents, plus
 * one synthetic key press through KeyManager.
 */
#include "QuilleryKit/UI/EnvironmentUI.h"

#include "QuilleryKit/UI/KeyManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextDocument>

QString generalPasteboardString() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Clipboard mode reads what was explicitly copied, not the X11 primary selection that merely
    // selecting text fills.
    const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data || !data->hasText())
        return QString();
    return data->text();
}

bool isApplicationFrontmost() {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

QString stringFromObject(const QTextDocument* document) {
    return document ? document->toPlainText() : QStringLiteral("(null)");
}

void requestAccessibilityAccessIfNeeded() {
    KeyManager::performKey(56);
}
