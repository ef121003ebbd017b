#pragma once

#include "platform/foundation/Range.h"

#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextDocumentFragment>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

struct ThemeTextAttributes;

// The plain-text view of the editor family, with a placeholder shown while its text is empty.
// It also lends its subclasses and their helpers the widget's block geometry, and opens the links
// its subclasses find in the text when they are clicked.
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

    // The links found in the text: ranges with their URLs, in text order.
    QList<std::pair<platform::Range, QUrl>> linkRanges() const { return m_linkRanges; }
    // The link at the index of the text, or under a point of the viewport, if any.
    std::optional<QUrl> linkAtIndex(qsizetype index) const;
    std::optional<QUrl> linkAtPosition(const QPoint& position) const;
    // Who opens a clicked link (the desktop's opener unless set); only web and mail addresses
    // ever reach it.
    void setLinkOpener(std::function<bool(const QUrl&)> opener) { m_linkOpener = std::move(opener); }

protected:
    // The extra selections that draw the links with the given attributes (in the palette's link
    // colour when they name none); links past the end of the text are left out.
    QList<QTextEdit::ExtraSelection> linkSelections(const ThemeTextAttributes& attributes) const;
    // The pointer shown over a link.
    virtual Qt::CursorShape linkCursorShape() const { return Qt::PointingHandCursor; }
    // A plain click on a link opens it; a drag that selects text does not.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    QList<std::pair<platform::Range, QUrl>> m_linkRanges;

private:
    std::optional<QUrl> m_pressedLink;
    std::function<bool(const QUrl&)> m_linkOpener;
    bool m_showsLinkCursor = false;
    QString m_placeholderString;
    QTextDocumentFragment m_placeholderAttributedString;
};
