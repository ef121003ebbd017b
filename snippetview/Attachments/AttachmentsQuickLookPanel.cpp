/*
 * Shows the first selected item of a controller on one of three stacked pages, trying image, then
 * text, then icon. toggle() stores the controller and reloadData() pulls the item through it, so a
 * changed selection shows up only after another reloadData(). The controller is held weakly: if it
 * is destroyed, the next reload finds no item and shows an empty icon page.
 */
#include "snippetview/Attachments/AttachmentsQuickLookPanel.h"

#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "library/QYAttachmentFile.h"
#include "snippetview/Attachments/AttachmentsCollectionController.h"
#include "snippetview/Attachments/AttachmentsViewCompactItem.h"

#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace {

// Created by the first call of shared(); sharedPanelExists() lets a caller ask about it without
// creating it.
AttachmentsQuickLookPanel* sharedPanel = nullptr;
// Limits both the read and the text put into the editor: of a 5 MiB file, the first 1,048,576
// bytes are shown.
constexpr qint64 maximumPreviewTextBytes = 1024 * 1024;

} // namespace

AttachmentsQuickLookPanel& AttachmentsQuickLookPanel::shared() {
    if (!sharedPanel)
        sharedPanel = new AttachmentsQuickLookPanel();
    return *sharedPanel;
}

bool AttachmentsQuickLookPanel::sharedPanelExists() {
    return sharedPanel != nullptr;
}

AttachmentsQuickLookPanel::AttachmentsQuickLookPanel() : QWidget(nullptr, Qt::Tool) {
    // An open panel must not keep the program running after its last ordinary window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(520, 420);
    m_stack = new QStackedLayout(this);
    m_image = new QLabel(this);
    m_image->setAlignment(Qt::AlignCenter);
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_iconPage = new QWidget(this);
    auto* iconLayout = new QVBoxLayout(m_iconPage);
    m_icon = new QLabel(m_iconPage);
    m_icon->setAlignment(Qt::AlignCenter);
    m_name = new QLabel(m_iconPage);
    m_name->setAlignment(Qt::AlignCenter);
    iconLayout->addStretch();
    iconLayout->addWidget(m_icon);
    iconLayout->addWidget(m_name);
    iconLayout->addStretch();
    m_stack->addWidget(m_image);
    m_stack->addWidget(m_text);
    m_stack->addWidget(m_iconPage);
}

void AttachmentsQuickLookPanel::toggle(AttachmentsCollectionController* controller) {
    // A visible panel closes whichever controller asks; it does not switch to the new one.
    if (isVisible()) {
        hide();
        m_controller.clear();
        return;
    }
    m_controller = controller;
    // Needs m_controller already set, and runs before show() so that the window does not appear
    // with the previous item's content.
    reloadData();
    show();
    raise();
    activateWindow();
}

void AttachmentsQuickLookPanel::reloadData() {
    AttachmentsViewItem* item = m_controller ? m_controller->firstSelectedItem() : nullptr;
    // Cleared first, so the early return below leaves the kind empty.
    m_kind.clear();
    if (!item || !item->userAttachment()) {
        setWindowTitle(QString());
        m_name->setText(QString());
        m_icon->clear();
        m_stack->setCurrentWidget(m_iconPage);
        return;
    }
    const QString title = item->previewItemTitle();
    setWindowTitle(title);
    const std::optional<QString> path = item->previewItemURL();
    const QYAttachmentFile::Ptr file = item->userAttachment()->file();
    const RecognizedFileFormat format = file ? file->format() : RecognizedFileFormat(RecognizedFileFormat::unknown);
    if (path) {
        // The recorded format is not consulted here: a file that Qt can decode is shown as an
        // image. A failed read gives a null image and falls through to the next attempts.
        QImageReader reader(*path);
        const QImage image = reader.canRead() ? reader.read() : QImage();
        if (!image.isNull()) {
            // Only larger images are scaled, keeping their proportions: 3200 by 1200 becomes 1600
            // by 600, while 800 by 600 stays as it is.
            m_image->setPixmap(QPixmap::fromImage(
                image.width() > 1600 || image.height() > 1200 ? image.scaled(1600, 1200, Qt::KeepAspectRatio) : image));
            m_stack->setCurrentWidget(m_image);
            m_kind = QStringLiteral("image");
            return;
        }
        if (format.value() == RecognizedFileFormat::plainText || format.value() == RecognizedFileFormat::sourceCode ||
            format.value() == RecognizedFileFormat::swiftSource || format.value() == RecognizedFileFormat::text) {
            QFile text(*path);
            if (text.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = text.read(maximumPreviewTextBytes);
                // The decoder keeps state, so a character cut in two by the size limit is held
                // back and not counted as an error.
                QStringDecoder decoder(QStringDecoder::Utf8);
                const QString decoded = decoder(bytes);
                // Meaningful only after the conversion to QString above, which does the decoding.
                // Bytes that are not UTF-8 lead to the icon page instead of garbled text.
                if (!decoder.hasError()) {
                    m_text->setPlainText(decoded);
                    m_stack->setCurrentWidget(m_text);
                    m_kind = QStringLiteral("text");
                    return;
                }
            }
        }
    }
    // Also reached when no temporary copy could be made, since the format and title come from the
    // attachment itself.
    m_icon->setPixmap(SymbolImage::pixmap(AttachmentsViewCompactItem::symbolNameForFormat(format), 64,
                                          palette().windowText().color(), devicePixelRatioF()));
    m_name->setText(title);
    m_stack->setCurrentWidget(m_iconPage);
    m_kind = QStringLiteral("icon");
}

void AttachmentsQuickLookPanel::keyPressEvent(QKeyEvent* event) {
    // Keys go back to the strip: space closes the panel, Delete deletes.
    if (event->text() == QLatin1String(" ") || event->key() == Qt::Key_Escape) {
        // Same steps as closing through toggle(), so a hidden panel does not hold on to a
        // controller.
        hide();
        m_controller.clear();
        return;
    }
    QWidget::keyPressEvent(event);
}
