#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPainter;
class ThemeEditorColorWell;

// One row of the token-type list: the own-colour check box, the token type's short name in its
// colour (monospaced, the full key as tool tip) and the row's colour well, compact.
class ThemeEditOutlineCellView : public QWidget {
    Q_OBJECT
public:
    explicit ThemeEditOutlineCellView(QWidget* parent = nullptr);

    QLabel* title() const { return m_title; }
    QCheckBox* checkbox() const { return m_checkbox; }
    ThemeEditorColorWell* colorWell() const { return m_colorWell; }

    // What a reused cell forgets: the targets of its controls and what they stand for.
    void prepareForReuse();

private:
    QLabel* m_title;
    QCheckBox* m_checkbox;
    ThemeEditorColorWell* m_colorWell;
};

// How a selected row of the token-type list is drawn: filled with the theme's current-line colour
// when there is one, else the standard selection. Cell contents keep their own colours.
class ThemeEditOutlineRowView {
public:
    std::optional<QColor> highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const std::optional<QColor>& color) { m_highlightColor = color; }
    // Whether it drew the selection itself (false: the caller draws the standard one).
    bool drawSelection(QPainter* painter, const QRect& rect) const;

private:
    std::optional<QColor> m_highlightColor;
};
