#pragma once

#include <QObject>
#include <QTextObjectInterface>

class QTextEdit;

// Draws the tag tokens of the tag field: each U+FFFC character whose format carries this object
// type is a rounded box with the tag name, in the current theme's tag colours (the selected
// colours while the token lies in the selection of a focused field).
class QYTagAttachmentCell : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr int ObjectType = QTextFormat::UserObject + 71;
    // The character-format property that holds a token's tag name.
    static constexpr int TitleProperty = QTextFormat::UserProperty + 71;

    explicit QYTagAttachmentCell(QWidget* view);

    static QFont font();
    // The title's size in the font plus 24 wide and 5 high, in whole points.
    static QSizeF cellSize(const QString& title);

    QSizeF intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int positionInDocument,
                    const QTextFormat& format) override;

private:
    QWidget* m_view;
};
