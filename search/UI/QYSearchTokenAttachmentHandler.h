#pragma once

#include <QObject>
#include <QTextObjectInterface>

class QPlainTextEdit;

// Sizes and draws the token characters of one search field's document: each U+FFFC whose format
// carries a QYSearchToken is drawn by that token's cell, shown selected while it lies inside the
// field's selection in the active window.
class QYSearchTokenAttachmentHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit QYSearchTokenAttachmentHandler(QPlainTextEdit* view);

    QSizeF intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int positionInDocument,
                    const QTextFormat& format) override;

    // Whether the token at that position is drawn selected.
    bool isTokenSelected(int positionInDocument) const;

private:
    QPlainTextEdit* m_view;
};
