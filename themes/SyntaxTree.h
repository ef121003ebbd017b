#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The fixed hierarchy of token-type names the theme editor offers. Every name is the full dotted
// name. A top-level entry lists its children either as plain names (leaves) or, for Name and
// Number, as a map from each child to that child's own children.
class SyntaxTree {
public:
    struct Children {
        bool isMap = false;
        QStringList names;                 // when !isMap
        QMap<QString, QStringList> nested; // when isMap
    };

    static SyntaxTree& shared();

    // Built on first read, never changed afterwards.
    const QMap<QString, Children>& dict();

private:
    SyntaxTree() = default;
    bool m_built = false;
    QMap<QString, Children> m_dict;
};
