/*
 * Converts option values to and from text: "true" reads as a Boolean and is written back as
 * "true", while "True" stays a text.
 */
#include "themes/ThemeOptionValue.h"

ThemeOptionValue ThemeOptionValue::fromTextualForm(const QString& text) {
    if (text == QLatin1String("true"))
        return ThemeOptionValue(true);
    if (text == QLatin1String("false"))
        return ThemeOptionValue(false);
    return ThemeOptionValue(text);
}

QString ThemeOptionValue::textualForm() const {
    if (isBool())
        return std::get<bool>(m_value) ? QStringLiteral("true") : QStringLiteral("false");
    return std::get<QString>(m_value);
}
