/*
 * Builds a tree of syntax class names from the shared SyntaxTree, one level at a time as children
 * are asked for, and finds nodes in it by key. Each node owns its children and points back to its
 * parent, so no node may outlive the root. Only the root's theme provider is consulted, so theme()
 * climbs there from any node.
 */
#include "themes/LexicalClass.h"

#include "themes/MutableTheme.h"
#include "themes/SyntaxTree.h"

#include <algorithm>

LexicalClass::LexicalClass(const QString& key, LexicalClass* parent, ThemeProvider* themeProvider)
    : m_key(key), m_displayName(displayName(key)), m_parent(parent), m_themeProvider(themeProvider) {}

QString LexicalClass::displayName(const QString& key) {
    if (key == QLatin1String("LineNumbers"))
        return QStringLiteral("Line numbers");
    if (key == QLatin1String("LineNumbers.Highlight"))
        return QStringLiteral("Highlighted");
    // The last dotted part, so "A.B" gives "B" and an undotted key comes back whole.
    return key.section(QLatin1Char('.'), -1);
}

const std::vector<std::unique_ptr<LexicalClass>>& LexicalClass::children() {
    if (m_childrenBuilt)
        return m_children;
    const auto& tree = SyntaxTree::shared().dict();
    QStringList names;
    bool found = false;
    if (!m_parent) {
        names = tree.keys();
        found = true;
    } else if (const auto it = tree.constFind(m_key); it != tree.constEnd()) {
        names = it->isMap ? it->nested.keys() : it->names;
        found = true;
    } else {
        // Not a top-level key: it may be a second-level one, whose children are listed under it in
        // some entry's nested map.
        for (const auto& entry : tree) {
            if (entry.isMap && entry.nested.contains(m_key)) {
                names = entry.nested.value(m_key);
                found = true;
                break;
            }
        }
    }
    // An unknown key has no children; looking again later gives the same answer.
    if (!found)
        return m_children;
    // Plain code-point order of the full names.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a < b; });
    for (const QString& name : names)
        m_children.push_back(std::make_unique<LexicalClass>(name, this, nullptr));
    m_childrenBuilt = true;
    return m_children;
}

LexicalClass* LexicalClass::lexicalClass(const QString& key) {
    if (m_key == key)
        return this;
    // Depth-first, building children of the nodes it visits; the returned pointer stays owned by
    // the tree.
    for (const auto& child : children()) {
        if (LexicalClass* match = child->lexicalClass(key))
            return match;
    }
    return nullptr;
}

std::shared_ptr<MutableTheme> LexicalClass::theme() const {
    const LexicalClass* root = this;
    while (root->m_parent)
        root = root->m_parent;
    if (!root->m_themeProvider)
        return nullptr;
    return root->m_themeProvider->managedTheme();
}
