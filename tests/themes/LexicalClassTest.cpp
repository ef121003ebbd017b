/*
 * Checks the tree of lexical classes that hangs below a root key, and how a node in it finds its
 * theme. The first test compares child order, display names and lookups by full dotted key. The
 * second gives the root a provider and asks a node three levels further down for the theme, while
 * that theme is taken away, set again and finally lost with the provider itself.
 */
#include "themes/LexicalClass.h"
#include "tests/themes/ThemeTestPrinters.h"
#include "themes/MutableTheme.h"

#include <gtest/gtest.h>

namespace {

// Hands out whatever the public field holds at the moment of the call, so a test can swap or clear
// the theme after the tree has been built.
class Provider : public ThemeProvider {
public:
    std::shared_ptr<MutableTheme> managedTheme() const override { return theme; }
    std::shared_ptr<MutableTheme> theme;
};

// Keeps the order in which the node gives its children, so a comparison with a literal list checks
// sorting as well as membership.
QStringList keys(LexicalClass& node) {
    QStringList list;
    for (const auto& child : node.children())
        list << child->key();
    return list;
}

} // namespace

TEST(LexicalClass, TreeShapeAndOrder) {
    LexicalClass root(QStringLiteral("Root"), nullptr, nullptr);
    EXPECT_EQ(root.displayName(), QStringLiteral("Root"));
    EXPECT_EQ(keys(root),
              QString("Comment Generic Invisibles Keyword LineNumbers Literal Name Number Operator "
                      "Punctuation String")
                  .split(QLatin1Char(' ')));

    LexicalClass* name = root.lexicalClass(QStringLiteral("Name"));
    ASSERT_TRUE(name);
    EXPECT_EQ(keys(*name),
              QString("Name.Attribute Name.Builtin Name.Class Name.Constant Name.Decorator Name.Entity "
                      "Name.Exception Name.Function Name.Label Name.Namespace Name.Other Name.Property "
                      "Name.Tag Name.Variable")
                  .split(QLatin1Char(' ')));
    // Comment.Preproc is a prefix of Comment.PreprocFile and has to come first.
    EXPECT_EQ(keys(*root.lexicalClass(QStringLiteral("Comment"))).at(2), QStringLiteral("Comment.Preproc"));
    EXPECT_EQ(keys(*root.lexicalClass(QStringLiteral("Comment"))).at(3),
              QStringLiteral("Comment.PreprocFile"));

    LexicalClass* magic = root.lexicalClass(QStringLiteral("Name.Variable.Magic"));
    ASSERT_TRUE(magic);
    EXPECT_EQ(magic->displayName(), QStringLiteral("Magic"));
    EXPECT_EQ(magic->parent()->key(), QStringLiteral("Name.Variable"));
    EXPECT_EQ(root.lexicalClass(QStringLiteral("Number.Integer.Long"))->displayName(),
              QStringLiteral("Long"));
    EXPECT_EQ(root.lexicalClass(QStringLiteral("LineNumbers"))->displayName(),
              QStringLiteral("Line numbers"));
    EXPECT_EQ(root.lexicalClass(QStringLiteral("LineNumbers.Highlight"))->displayName(),
              QStringLiteral("Highlighted"));
    EXPECT_EQ(root.lexicalClass(QStringLiteral("Literal.String")), nullptr);

    for (const char* leaf :
         {"Invisibles", "Punctuation", "String.Doc", "Name.Builtin.Pseudo", "Number.Integer.Long"})
        EXPECT_TRUE(root.lexicalClass(QString::fromLatin1(leaf))->children().empty()) << leaf;
    // The same nodes come back on later requests.
    EXPECT_EQ(root.children().front().get(), root.lexicalClass(QStringLiteral("Comment")));
    // A node inside the tree equals a lone one with the same key, so parent and provider do not
    // count in the comparison.
    EXPECT_TRUE(*root.lexicalClass(QStringLiteral("Name")) ==
                LexicalClass(QStringLiteral("Name"), nullptr, nullptr));
}

TEST(LexicalClass, ThemeComesFromTheRootsProviderWhileItLives) {
    // Held by a raw pointer because it must be deleted while the root that refers to it is still
    // alive.
    auto* provider = new Provider;
    provider->theme = std::make_shared<MutableTheme>(ThemeInfo());
    LexicalClass root(QStringLiteral("Root"), nullptr, provider);
    LexicalClass* leaf = root.lexicalClass(QStringLiteral("Name.Function.Magic"));
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->theme(), provider->theme);
    provider->theme.reset();
    EXPECT_EQ(leaf->theme(), nullptr);
    // With a theme set again, the null expected after the delete can only come from the provider's
    // end, not from an empty field.
    provider->theme = std::make_shared<MutableTheme>(ThemeInfo());
    delete provider;
    EXPECT_EQ(leaf->theme(), nullptr);
    EXPECT_EQ(LexicalClass(QStringLiteral("Root"), nullptr, nullptr).theme(), nullptr);
}
