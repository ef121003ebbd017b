#pragma once

#include "themes/ThemeProvider.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

// One node of the token-type tree shown by the theme editor: a full token-type name, its short
// display name and its children, sorted and built on first request. A node owns its children;
// children point back at their parent, which must outlive them. Only the root knows the theme
// provider, and only weakly.
class LexicalClass {
public:
    LexicalClass(const QString& key, LexicalClass* parent, ThemeProvider* themeProvider);
    LexicalClass(const LexicalClass&) = delete;
    LexicalClass& operator=(const LexicalClass&) = delete;

    QString key() const { return m_key; }
    QString displayName() const { return m_displayName; }
    LexicalClass* parent() const { return m_parent; }
    ThemeProvider* themeProvider() const { return m_themeProvider; }

    // "Line numbers", "Highlighted", or the last dotted part of the key.
    static QString displayName(const QString& key);

    const std::vector<std::unique_ptr<LexicalClass>>& children();
    // This node or the first node of its subtree, depth first in shown order, with the key.
    LexicalClass* lexicalClass(const QString& key);
    // The theme the root's provider is editing; none without a provider or a theme.
    std::shared_ptr<MutableTheme> theme() const;

    bool operator==(const LexicalClass& other) const { return m_key == other.m_key; }

private:
    QString m_key;
    QString m_displayName;
    LexicalClass* m_parent;
    QPointer<ThemeProvider> m_themeProvider;
    std::vector<std::unique_ptr<LexicalClass>> m_children;
    bool m_childrenBuilt = false;
};
