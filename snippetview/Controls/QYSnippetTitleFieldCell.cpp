/*
 * Copies the current theme's selection colours into the line edit's palette; the copy does not
 * follow the theme, so the method has to run again after a theme change.
 */
#include "snippetview/Controls/QYSnippetTitleFieldCell.h"

#include "themes/Theme.h"

QYSnippetTitleFieldCell::QYSnippetTitleFieldCell(QWidget* parent) : QLineEdit(parent) {}

void QYSnippetTitleFieldCell::setUpFieldEditorAttributes() {
    const std::shared_ptr<Theme> theme = Theme::current();
    const ThemeTextAttributes attributes = theme->selectedTextAttributes();
    QPalette colours = palette();
    // The selection attributes may lack either colour, and each falls back by itself: the
    // background to the theme's general selection background, the text to the snippet title
    // colour.
    const QColor background = attributes.backgroundColor ? attributes.backgroundColor->toQColor()
                                                         : theme->selectedTextBackgroundColor().toQColor();
    const QColor text = attributes.foregroundColor ? attributes.foregroundColor->toQColor()
                                                   : theme->snippetTitleColor().toQColor();
    // The field keeps the same look when its window is not the active one.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Highlight, background);
        colours.setColor(group, QPalette::HighlightedText, text);
    }
    setPalette(colours);
}
