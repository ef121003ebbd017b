#pragma once

#include <QString>

#include <variant>

// The value of one theme option: a Boolean or a text. Its textual form ("true", "false" or the
// text) is what a theme file stores; a Boolean never equals a text.
class ThemeOptionValue {
public:
    ThemeOptionValue() : m_value(false) {}
    ThemeOptionValue(bool value) : m_value(value) {}
    ThemeOptionValue(const QString& text) : m_value(text) {}
    ThemeOptionValue(const char*) = delete; // say QStringLiteral or bool, never by accident

    // "true" and "false" (exactly) read as Booleans, every other text stays a text.
    static ThemeOptionValue fromTextualForm(const QString& text);

    bool isBool() const { return std::holds_alternative<bool>(m_value); }
    bool isText() const { return std::holds_alternative<QString>(m_value); }
    bool boolValue() const { return isBool() && std::get<bool>(m_value); }
    QString text() const { return isText() ? std::get<QString>(m_value) : QString(); }
    QString textualForm() const;

    bool operator==(const ThemeOptionValue& other) const { return m_value == other.m_value; }
    bool operator!=(const ThemeOptionValue& other) const { return !(*this == other); }

private:
    std::variant<bool, QString> m_value;
};
