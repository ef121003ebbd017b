#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>
#include <QTextDocumentFragment>

// The plain-text view of the editor family, with a placeholder shown while its text is empty.
// It also lends its subclasses and their helpers the widget's block geometry.
class QYTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit QYTextView(QWidget* parent = nullptr);

    QString placeholderString() const { return m_placeholderString; }
    void setPlaceholderString(const QString& placeholder);
    // A rich placeholder; shown as its plain text, which is all the plain view can draw.
    QTextDocumentFragment placeholderAttributedString() const { return m_placeholderAttributedString; }
    void setPlaceholderAttributedString(const QTextDocumentFragment& placeholder);

    // The block's rectangle in viewport coordinates.
    QRectF blockRectInViewport(const QTextBlock& block) const;
    QTextBlock firstVisibleTextBlock() const { return firstVisibleBlock(); }
    QPointF viewportContentOffset() const { return contentOffset(); }

private:
    QString m_placeholderString;
    QTextDocumentFragment m_placeholderAttributedString;
};
