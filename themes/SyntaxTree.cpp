/*
 * Builds the fixed token-type hierarchy once, on the first call of dict(), and hands out the same
 * map by reference from then on. Entries with one level of children go through leaves(), while
 * Name and Number are filled by hand as maps because some of their children have children too.
 * Callers reach the single instance through shared() and must look at isMap before choosing
 * between names and nested.
 */
#include "themes/SyntaxTree.h"

namespace {

// Prefixes each part with the parent's name and a dot, so parent "Comment" with part "Single"
// gives "Comment.Single". isMap keeps its default of false.
SyntaxTree::Children leaves(const QString& parent, const QStringList& parts) {
    SyntaxTree::Children children;
    for (const QString& part : parts)
        children.names << parent + QLatin1Char('.') + part;
    return children;
}

} // namespace

SyntaxTree& SyntaxTree::shared() {
    static SyntaxTree tree;
    return tree;
}

const QMap<QString, SyntaxTree::Children>& SyntaxTree::dict() {
    // The reference stays valid for the rest of the program, since the map belongs to the static
    // instance and isn't modified once built.
    if (m_built)
        return m_dict;
    m_built = true;
    const auto s = [](const char* text) { return QString::fromLatin1(text); };
    m_dict.insert(s("Comment"), leaves(s("Comment"), {s("Hashbang"), s("Multiline"), s("Preproc"),
                                                      s("PreprocFile"), s("Single"), s("Special")}));
    m_dict.insert(s("Generic"), leaves(s("Generic"), {s("Deleted"), s("Emph"), s("Error"), s("Heading"),
                                                      s("Inserted"), s("Output"), s("Prompt"), s("Strong"),
                                                      s("Subheading"), s("Traceback")}));
    // An empty Children is a top-level entry without children: isMap is false and names is empty.
    m_dict.insert(s("Invisibles"), Children());
    m_dict.insert(s("Keyword"), leaves(s("Keyword"), {s("Constant"), s("Declaration"), s("Namespace"),
                                                      s("Pseudo"), s("Reserved"), s("Type")}));
    m_dict.insert(s("LineNumbers"), leaves(s("LineNumbers"), {s("Highlight")}));
    m_dict.insert(s("Literal"), leaves(s("Literal"), {s("Date")}));

    // With isMap set, names stays empty and the children are the keys of nested. A child without
    // children of its own still needs a key, with an empty list, or it would be missing from the
    // tree.
    Children name;
    name.isMap = true;
    for (const char* child : {"Attribute", "Class", "Constant", "Decorator", "Entity", "Exception", "Label",
                              "Namespace", "Other", "Property", "Tag"})
        name.nested.insert(s("Name.") + s(child), {});
    name.nested.insert(s("Name.Builtin"), {s("Name.Builtin.Pseudo")});
    // Keys and values both carry the full dotted name, here three parts deep; nothing is prefixed
    // later.
    name.nested.insert(s("Name.Function"), {s("Name.Function.Magic")});
    name.nested.insert(s("Name.Variable"), {s("Name.Variable.Class"), s("Name.Variable.Global"),
                                            s("Name.Variable.Instance"), s("Name.Variable.Magic")});
    m_dict.insert(s("Name"), name);

    Children number;
    number.isMap = true;
    for (const char* child : {"Bin", "Float", "Hex", "Oct"})
        number.nested.insert(s("Number.") + s(child), {});
    number.nested.insert(s("Number.Integer"), {s("Number.Integer.Long")});
    m_dict.insert(s("Number"), number);

    m_dict.insert(s("Operator"), leaves(s("Operator"), {s("Word")}));
    m_dict.insert(s("Punctuation"), Children());
    m_dict.insert(s("String"),
                  leaves(s("String"), {s("Affix"), s("Backtick"), s("Char"), s("Delimiter"), s("Doc"),
                                       s("Double"), s("Escape"), s("Heredoc"), s("Interpol"), s("Other"),
                                       s("Regex"), s("Single"), s("Symbol")}));
    return m_dict;
}
