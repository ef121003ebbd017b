/*
 * Gives highlighting tests fixed colours. TestColors answers from a table of type names, and
 * ScopedColors makes it the provider that TokenColorProvider's accessor returns. The accessor and
 * the ScopedColors object share one TestColors, so a change made through colors() shows in the
 * next lookup. The destructor clears the accessor and does not restore an earlier one, so these
 * scopes are not meant to nest.
 */
#pragma once

#include "editor/Highlighting/TokenColorProvider.h"

#include <QColor>
#include <QHash>
#include <QString>

#include <memory>

namespace highlightingtest {

inline const QColor kForeground = QColor(0x10, 0x10, 0x10);
inline const QColor kKeyword = QColor(0x00, 0x00, 0xff);
inline const QColor kName = QColor(0x00, 0x80, 0x00);
inline const QColor kString = QColor(0xc0, 0x00, 0x00);

// Colours by the longest defined prefix of a type, as themes do.
class TestColors final : public TokenColorProvider {
public:
    explicit TestColors(QHash<QString, QColor> colors) : m_colors(std::move(colors)) {}
    QColor foregroundColor() const override { return m_foreground; }
    QColor colorForLexicalClass(const QString& type) const override {
        QString prefix = type;
        // With "Literal.String" in the table, "Literal.String.Double" misses, is cut at its last
        // dot and then hits. "Comment" has no dot to cut, so it gets the foreground.
        for (;;) {
            if (const auto it = m_colors.constFind(prefix); it != m_colors.constEnd())
                return it.value();
            const qsizetype dot = prefix.lastIndexOf(u'.');
            if (dot < 0)
                return m_foreground;
            prefix.truncate(dot);
        }
    }
    void setForeground(const QColor& color) { m_foreground = color; }

private:
    QHash<QString, QColor> m_colors;
    QColor m_foreground = kForeground;
};

inline std::shared_ptr<TestColors> defaultColors() {
    return std::make_shared<TestColors>(QHash<QString, QColor>{
        {QStringLiteral("Keyword"), kKeyword},
        {QStringLiteral("Name"), kName},
        {QStringLiteral("Literal.String"), kString},
    });
}

// Installs colours as the current theme's for the life of the object.
class ScopedColors {
public:
    explicit ScopedColors(std::shared_ptr<TestColors> colors = defaultColors())
        : m_colors(std::move(colors)) {
        // Captures m_colors because the parameter has already been moved from.
        TokenColorProvider::setCurrentProviderAccessor([colors = m_colors] { return colors; });
    }
    ~ScopedColors() { TokenColorProvider::setCurrentProviderAccessor(nullptr); }
    TestColors& colors() { return *m_colors; }

private:
    std::shared_ptr<TestColors> m_colors;
};

} // namespace highlightingtest
