/*
 * Lays out one row of a list from a check box, a title that takes the spare width and a colour
 * well, and fills a selected row with a given colour. The row only wires up the look; an owner
 * connects the controls and must call the reuse method before giving the row to another item.
 */
#include "themeeditor/ThemeEditOutlineCellView.h"

#include "themeeditor/ThemeEditorColorWell.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

ThemeEditOutlineCellView::ThemeEditOutlineCellView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 6, 1);
    layout->setSpacing(6);
    m_checkbox = new QCheckBox(this);
    m_title = new QLabel(this);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    font.setWeight(QFont::Normal);
    m_title->setFont(font);
    m_colorWell = new ThemeEditorColorWell(this);
    m_colorWell->setFixedSize(40, 20);
    layout->addWidget(m_checkbox);
    layout->addWidget(m_title, 1);
    layout->addWidget(m_colorWell);
    setAutoFillBackground(false);
}

void ThemeEditOutlineCellView::prepareForReuse() {
    m_checkbox->disconnect(this);
    QObject::disconnect(m_checkbox, nullptr, nullptr, nullptr);
    // Only this signal is dropped, since the well's own clicked connection, which opens the
    // dialog, has to survive reuse.
    QObject::disconnect(m_colorWell, &ThemeEditorColorWell::valueChanged, nullptr, nullptr);
    m_checkbox->setProperty("representedObject", QVariant());
    m_colorWell->setRepresentedObject(QVariant());
}

bool ThemeEditOutlineRowView::drawSelection(QPainter* painter, const QRect& rect) const {
    if (!m_highlightColor)
        return false;
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->fillRect(rect, *m_highlightColor);
    painter->restore();
    return true;
}
