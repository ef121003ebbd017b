/*
 * Answers the document layout's requests for token characters: it takes the token from the
 * character's format and lets the token's cell measure and paint itself.
 */
#include "search/UI/QYSearchTokenAttachmentHandler.h"

#include "search/UI/QYSearchToken.h"

#include <QPlainTextEdit>
#include <QTextCursor>

QYSearchTokenAttachmentHandler::QYSearchTokenAttachmentHandler(QPlainTextEdit* view)
    : QObject(view), m_view(view) {}

QSizeF QYSearchTokenAttachmentHandler::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
    const QYSearchToken::Ptr token = QYSearchToken::tokenFromFormat(format);
    // A format with no token gets an invalid size, and drawObject paints nothing for it.
    return token ? token->cell().cellSize() : QSizeF();
}

bool QYSearchTokenAttachmentHandler::isTokenSelected(int positionInDocument) const {
    const QTextCursor cursor = m_view->textCursor();
    // The end is exclusive: a selection from 3 to 5 marks tokens at 3 and 4.
    return cursor.hasSelection() && cursor.selectionStart() <= positionInDocument &&
           positionInDocument < cursor.selectionEnd() && m_view->window() &&
           m_view->window()->isActiveWindow();
}

void QYSearchTokenAttachmentHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*,
                                                int positionInDocument, const QTextFormat& format) {
    const QYSearchToken::Ptr token = QYSearchToken::tokenFromFormat(format);
    if (token)
        token->cell().drawWithFrame(painter, rect, isTokenSelected(positionInDocument));
}
