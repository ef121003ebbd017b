/*
 * Turns the attributes that are set into a character format; an unset colour, or an underline
 * style other than 1, leaves its property untouched.
 */
#include "themes/ThemeTextAttributes.h"

QTextCharFormat ThemeTextAttributes::toCharFormat() const {
    QTextCharFormat format;
    if (foregroundColor)
        format.setForeground(foregroundColor->toQColor());
    if (backgroundColor)
        format.setBackground(backgroundColor->toQColor());
    if (underlineStyle == 1)
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    if (underlineColor)
        format.setUnderlineColor(underlineColor->toQColor());
    return format;
}
