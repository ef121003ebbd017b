#include "themes/MutableTheme.h"

#include "themes/ThemeColorArchiver.h"

#include <QUuid>

namespace {

ThemeInfo placeholderInfo() {
    ThemeInfo info;
    info.name = QStringLiteral("_MutableTheme");
    info.identifier = QStringLiteral("_MutableTheme");
    return info;
}

// The four-way comparison of the editors: a removal of an existing entry, a new colour, or a
// different one change the map; removing nothing or setting an equal colour does not.
bool wouldChange(const QMap<QString, ThemeColor>& map, const QString& key,
                 const std::optional<ThemeColor>& color) {
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return color.has_value();
    return !color || *it != *color;
}

// Applies the comparison above: answers whether the map changed.
bool updateEntry(QMap<QString, ThemeColor>& map, const QString& key, const std::optional<ThemeColor>& color) {
    const auto it = map.find(key);
    if (it != map.end()) {
        if (!color) {
            map.erase(it);
            return true;
        }
        if (*it == *color)
            return false;
        *it = *color;
        return true;
    }
    if (!color)
        return false;
    map.insert(key, *color);
    return true;
}

} // namespace

MutableTheme::MutableTheme(const ThemeInfo& themeInfo) : Theme(placeholderInfo()), m_editedInfo(themeInfo) {}

std::shared_ptr<MutableTheme> MutableTheme::initWithUpdating(const Theme& source) {
    return std::make_shared<MutableTheme>(source.themeInfo());
}

std::shared_ptr<MutableTheme> MutableTheme::initWithDuplicating(const Theme& source,
                                                                const std::optional<QString>& name) {
    ThemeInfo info = source.themeInfo();
    info.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (name)
        info.name = *name;
    return std::make_shared<MutableTheme>(info);
}

ThemeInfo MutableTheme::themeInfo() const {
    return m_editedInfo;
}

void MutableTheme::setColor(const std::optional<ThemeColor>& color, Definition definition) {
    const QString key = rawValue(definition);
    // Only the background decides the darkness of an automatic theme; ask before and after the
    // change, before the evictions, so that asking leaves nothing new in the cache.
    const bool affectsDarkness = definition == Definition::background;
    if (!wouldChange(m_editedInfo.appColors, key, color))
        return;
    const bool wasDark = affectsDarkness && isDark();
    updateEntry(m_editedInfo.appColors, key, color);
    const bool darknessChanged = affectsDarkness && isDark() != wasDark;
    evictAppColorsCacheForKey(key);
    for (Definition dependent : dependents(definition, true))
        evictAppColorsCacheForKey(rawValue(dependent));
    if (definition == Definition::foreground)
        clearSyntaxColorsCache();
    if (darknessChanged) {
        // A light theme turned dark or back: every style-dependent default is stale, wherever it is
        // cached, and so are the syntax answers that fall back to the foreground or the line-number
        // greys.
        clearAppColorsCache();
        clearSyntaxColorsCache();
    }
}

void MutableTheme::setStyle(Style style) {
    const QString key = rawValue(Option::style);
    const auto it = m_editedInfo.options.constFind(key);
    if (it != m_editedInfo.options.constEnd() && it->isText() && themeStyleFromRawValue(it->text()) == style)
        return;
    const bool wasDark = isDark();
    m_editedInfo.options.insert(key, ThemeOptionValue(rawValue(style)));
    const bool darknessChanged = isDark() != wasDark;
    clearAppColorsCache();
    // The syntax answers of the line numbers and of everything that falls back to the foreground
    // colour depend on the darkness too.
    if (darknessChanged)
        clearSyntaxColorsCache();
}

void MutableTheme::setName(const QString& name) {
    m_editedInfo.name = name;
}

void MutableTheme::setColorForLexicalClass(const std::optional<ThemeColor>& color,
                                           const QString& lexicalClass) {
    if (updateEntry(m_editedInfo.syntaxColors, lexicalClass, color))
        clearSyntaxColorsCache();
}

void MutableTheme::setOption(bool value, Option option) {
    if (option == Option::style)
        return;
    m_editedInfo.options.insert(rawValue(option), ThemeOptionValue(value));
}

bool MutableTheme::supportsColor(const ThemeColor& color) {
    if (color.isComponentBased() && color.hexadecimalString())
        return true;
    return ThemeColorArchiver::archivedData(color).has_value();
}
