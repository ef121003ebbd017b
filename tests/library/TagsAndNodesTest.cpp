/*
 * Checks tags and the nodes of the category tree: what makes two of them equal, how nodes turn
 * into dictionaries and back, and how the tree is changed. Nodes are made by factory functions per
 * kind and joined with addChildNode, which keeps the parent's list and the child's parent link in
 * step. Dictionaries carry nodes through storage and the pasteboard, so reading has to cope with
 * damaged input. Shortcuts hold only a target's UUID and find the target through the test
 * environment, which must therefore be filled before they are asked for a title or symbol.
 */
#include "library/QYCategoryNode.h"
#include "library/QYTag.h"
#include "tests/library/TestModelEnvironment.h"

#include <gtest/gtest.h>

#include <QMimeData>

using Node = QYCategoryNode;

TEST(Tags, NamesAreTheSameIgnoringCaseAndDiacritics) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Cafe", "café", true},   {"Notes", "notes", true}, {"Résumé", "resume", true},
        {"Cafe", "Cafes", false}, {"", "", true},           {"naïve", "NAIVE", true},
    };
    for (const auto& c : cases) {
        // The table holds accented letters of more than one byte, so the names have to be decoded
        // as UTF-8 and not as Latin-1.
        EXPECT_EQ(QYTag::isTagNameEquivalentToName(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same)
            << c.a << " / " << c.b;
    }
    // Two empty names are equivalent, as the table shows, but a null name does not match a name
    // with text.
    EXPECT_FALSE(QYTag::isTagNameEquivalentToName(QString(), QStringLiteral("x")));
}

TEST(Tags, IdentityIsTheUUID) {
    const QYTag tag(QStringLiteral("swift"));
    // The 36 characters are 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(tag.UUID().size(), 36);
    EXPECT_EQ(tag.UUID(), tag.UUID().toUpper());
    // A tag keeps its identity when renamed, and two tags with the same title stay different,
    // because only the UUID is compared.
    EXPECT_TRUE(tag == QYTag(QStringLiteral("renamed"), tag.UUID()));
    EXPECT_FALSE(tag == QYTag(QStringLiteral("swift")));
    EXPECT_EQ(QYTag().title(), QStringLiteral("unnamed tag"));
}

// The fixed nodes have constant UUIDs instead of generated ones, so a node can be recognised
// wherever it is made. The four groups share type 0 and differ only in UUID and title.
TEST(CategoryNodes, FixedNodes) {
    const struct {
        Node::Ptr node;
        quint64 type;
        const char* uuid;
        const char* title;
    } cases[] = {
        {Node::favouritesGroupNode(), 0, "com.halvorn.Quillery.UUID.Group.Favourites", "Favorites"},
        {Node::foldersGroupNode(), 0, "com.halvorn.Quillery.UUID.Group.Folders", "Folders"},
        {Node::tagsGroupNode(), 0, "com.halvorn.Quillery.UUID.Group.Tags", "Tags"},
        {Node::smartFoldersGroupNode(), 0, "com.halvorn.Quillery.UUID.Group.SmartGroups", "Smart Groups"},
        {Node::allSnippetsNode(), 1, "com.halvorn.Quillery.UUID.Predefined.AllSnippets", "All Snippets"},
        {Node::uncategorizedNode(), 2, "com.halvorn.Quillery.UUID.Predefined.Uncategorized", "Uncategorized"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.node->nodeType(), c.type);
        EXPECT_EQ(c.node->UUID(), QString::fromLatin1(c.uuid));
        EXPECT_EQ(c.node->title(), QString::fromLatin1(c.title));
    }
    // The nodes are compared by value, so this holds whether or not the two calls return the same
    // object.
    EXPECT_TRUE(*Node::allSnippetsNode() == *Node::allSnippetsNode());
    EXPECT_EQ(Node::typeName(6), QStringLiteral("SmartGroup"));
    // Type 7 has a name of its own, "Unknown"; a number beyond it gives the text "(null)" and not
    // an empty string.
    EXPECT_EQ(Node::typeName(7), QStringLiteral("Unknown"));
    EXPECT_EQ(Node::typeName(8), QStringLiteral("(null)"));
    EXPECT_FALSE(Node::allSnippetsNode()->canBeDeleted());
    EXPECT_TRUE(Node::allSnippetsNode()->isSelectable());
    // Groups are headings in the tree and cannot be selected, unlike the predefined nodes below
    // them.
    EXPECT_FALSE(Node::tagsGroupNode()->isSelectable());
    EXPECT_TRUE(Node::folderNodeWithTitle(QStringLiteral("f"))->canCustomizeIcon());
    EXPECT_FALSE(Node::tagNodeWithTitle(QStringLiteral("t"))->canCustomizeIcon());
    EXPECT_TRUE(Node::tagNodeWithTitle(QStringLiteral("t"))->canBeRenamed());
    // A shortcut shows its target's title and has none of its own that could be changed.
    EXPECT_FALSE(Node::shortcutNodeWithTargetUUID(QStringLiteral("x"))->canBeRenamed());
}

// A folder whose default is "TextLexer" stores "TextLexer2", because a stored "TextLexer" is read
// as no default at all. Reading turns the stored form back, so callers see only "TextLexer". Other
// languages are stored as they are.
TEST(CategoryNodes, TheDefaultLanguageIsStoredWithItsOwnSpelling) {
    const struct {
        QString language;
        QVariant stored;
        QString readBack;
    } cases[] = {
        {QStringLiteral("TextLexer"), QStringLiteral("TextLexer2"), QStringLiteral("TextLexer")},
        {QStringLiteral("PythonLexer"), QStringLiteral("PythonLexer"), QStringLiteral("PythonLexer")},
        {QString(), QVariant(), QString()},
    };
    for (const auto& c : cases) {
        const auto folder = Node::folderNodeWithTitle(QStringLiteral("f"), QString(), c.language);
        const QVariantMap dictionary = *folder->dictionaryRepresentation();
        // The key is written out in full, with its odd spelling, because this is the text under
        // which the value is stored; changing a letter would lose the value in existing
        // dictionaries.
        EXPECT_EQ(dictionary.value(QStringLiteral("com.halvorn.Quillery.Key.NodeDefaultLangaugeIdentifier")),
                  c.stored);
        // The null case must come back as null: a folder without a default stores no value for the
        // key.
        EXPECT_EQ(Node::initWithDictionaryRepresentation(dictionary)->defaultLanguageIdentifier(),
                  c.readBack);
    }
    // A stored "TextLexer" means no default.
    QVariantMap dictionary = *Node::folderNodeWithTitle(QStringLiteral("f"))->dictionaryRepresentation();
    dictionary.insert(Node::DefaultLanguageIdentifierKey, QStringLiteral("TextLexer"));
    EXPECT_TRUE(Node::initWithDictionaryRepresentation(dictionary)->defaultLanguageIdentifier().isNull());
}

TEST(CategoryNodes, DictionariesOfEveryKind) {
    const auto shortcut = Node::shortcutNodeWithTargetUUID(QStringLiteral("T"));
    // The title is not stored, as it belongs to the target. QVariantMap returns its keys sorted,
    // so the expected list has to be in key order.
    EXPECT_EQ(shortcut->dictionaryRepresentation()->keys(), (QStringList{Node::TypeKey, Node::UUIDKey}));

    const auto tag = Node::tagNodeWithTitle(QStringLiteral("tag"), QStringLiteral("TAG"));
    EXPECT_EQ(tag->dictionaryRepresentation()->size(), 3);

    const auto smart = Node::smartGroupNodeWithTitle(QStringLiteral("Recent"), QStringLiteral("S"),
                                                     QStringLiteral("title CONTAINS[cd] \"x\""));
    QVariantMap dictionary = *smart->dictionaryRepresentation();
    EXPECT_EQ(dictionary.value(Node::PredicateStringKey).toString(),
              QStringLiteral("title CONTAINS[cd] \"x\""));
    // A node without a symbol leaves the key out instead of storing an empty value. Once a symbol
    // is set, a newly made dictionary contains it.
    EXPECT_FALSE(dictionary.contains(Node::SystemSymbolNameKey));
    smart->setSystemSymbolName(QStringLiteral("star"));
    EXPECT_EQ(smart->dictionaryRepresentation()->value(Node::SystemSymbolNameKey).toString(),
              QStringLiteral("star"));
    const auto smartBack = Node::initWithDictionaryRepresentation(*smart->dictionaryRepresentation());
    EXPECT_EQ(smartBack->predicateString(), smart->predicateString());
    EXPECT_EQ(smartBack->systemSymbolName(), QStringLiteral("star"));

    // A folder nests its whole subtree; an empty folder writes an empty children array.
    const auto root = Node::folderNodeWithTitle(QStringLiteral("Root"), QStringLiteral("R"));
    const auto child = Node::folderNodeWithTitle(QStringLiteral("Child"), QStringLiteral("C"));
    const auto grandchild = Node::folderNodeWithTitle(QStringLiteral("Grandchild"), QStringLiteral("G"));
    // The child is attached before it has its own child, which makes no difference: the dictionary
    // is built from the tree as it stands when asked for.
    root->addChildNode(child);
    child->addChildNode(grandchild);
    dictionary = *root->dictionaryRepresentation();
    const QVariantList children = dictionary.value(Node::ChildrenKey).toList();
    // The next line indexes the list, so the test has to stop here if it is empty.
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children[0].toMap().value(Node::ChildrenKey).toList().size(), 1);
    EXPECT_EQ(grandchild->dictionaryRepresentation()->value(Node::ChildrenKey), QVariant(QVariantList()));
    const auto back = Node::initWithDictionaryRepresentation(dictionary);
    ASSERT_EQ(back->childNodes().size(), 1);
    EXPECT_EQ(back->childNodes()[0]->childNodes()[0]->title(), QStringLiteral("Grandchild"));
    // Dictionaries hold only the way down, from folder to children. The link to the parent has to
    // be set again while reading.
    EXPECT_EQ(back->childNodes()[0]->parentCategoryNode(), back);

    // Unknown node types have no dictionary.
    EXPECT_FALSE(Node::create(QStringLiteral("?"), QStringLiteral("U"), 7)->dictionaryRepresentation());
}

TEST(CategoryNodes, ReadingDamagedDictionaries) {
    // No type: a group node.
    EXPECT_TRUE(Node::initWithDictionaryRepresentation({{Node::TitleKey, QStringLiteral("t")}})->isGroup());
    // Unknown or non-numeric types: no node.
    EXPECT_FALSE(Node::initWithDictionaryRepresentation({{Node::TypeKey, qint64(9)}}));
    EXPECT_FALSE(Node::initWithDictionaryRepresentation({{Node::TypeKey, qint64(-1)}}));
    // A number given as text is not converted, even though "3" would name a valid type.
    EXPECT_FALSE(Node::initWithDictionaryRepresentation({{Node::TypeKey, QStringLiteral("3")}}));
    // No UUID: a fresh one on every read.
    const QVariantMap noUUID = {{Node::TypeKey, qint64(3)}, {Node::TitleKey, QStringLiteral("f")}};
    // The same dictionary is read twice on purpose. Anything that must recognise the node later
    // cannot rely on a UUID missing from its dictionary.
    const auto first = Node::initWithDictionaryRepresentation(noUUID);
    const auto second = Node::initWithDictionaryRepresentation(noUUID);
    EXPECT_EQ(first->UUID().size(), 36);
    EXPECT_NE(first->UUID(), second->UUID());
    // Wrongly typed values are left absent.
    const auto odd = Node::initWithDictionaryRepresentation({{Node::TypeKey, qint64(6)},
                                                             {Node::TitleKey, qint64(5)},
                                                             {Node::PredicateStringKey, QVariantList()}});
    // The number 5 is not turned into the title "5"; a value of the wrong type counts as missing,
    // and the node is still made.
    EXPECT_EQ(odd->title(), QString(QLatin1String("")));
    EXPECT_TRUE(odd->predicateString().isNull());
    // A folder child that yields no node is skipped, its siblings are kept; non-dictionaries too.
    const QVariantMap folder = {
        {Node::TypeKey, qint64(3)},
        {Node::ChildrenKey,
         QVariantList{QVariantMap{{Node::TypeKey, qint64(9)}}, QStringLiteral("junk"),
                      QVariantMap{{Node::TypeKey, qint64(3)}, {Node::TitleKey, QStringLiteral("kept")}}}},
    };
    const auto read = Node::initWithDictionaryRepresentation(folder);
    // Of the three entries the first has an unknown type and the second is no dictionary, so only
    // the last becomes a child.
    ASSERT_EQ(read->childNodes().size(), 1);
    EXPECT_EQ(read->childNodes()[0]->title(), QStringLiteral("kept"));
    // Children of a non-folder are ignored.
    EXPECT_TRUE(Node::initWithDictionaryRepresentation(
                    {{Node::TypeKey, qint64(5)}, {Node::ChildrenKey, folder.value(Node::ChildrenKey)}})
                    ->childNodes()
                    .isEmpty());
}

TEST(CategoryNodes, ShortcutsAndTheirTargets) {
    ScopedTestEnvironment environment;
    const auto folder =
        Node::folderNodeWithTitle(QStringLiteral("Work"), QStringLiteral("F"), QStringLiteral("PythonLexer"),
                                  QStringLiteral("folder.fill"));
    // Shortcuts look for their target here by UUID, so the folder must be listed before the
    // shortcut is asked for anything that comes from it.
    environment->nodes = {folder};
    const auto shortcut = Node::shortcutNodeWithTargetUUID(QStringLiteral("F"));
    EXPECT_EQ(shortcut->title(), QStringLiteral("Work"));
    EXPECT_TRUE(shortcut->isFolderShortcut());
    EXPECT_FALSE(shortcut->isTagShortcut());
    // Language and symbol are read through the target, since the shortcut was given nothing but a
    // UUID.
    EXPECT_EQ(shortcut->defaultLanguageIdentifier(), QStringLiteral("PythonLexer"));
    EXPECT_EQ(shortcut->systemSymbolImageName(), QStringLiteral("folder.fill"));

    // A shortcut is neither its target nor a shortcut to something else; two to one target are equal.
    EXPECT_FALSE(*shortcut == *folder);
    // The shortcut's UUID is the folder's own, "F", so the hash has to take in more than that text
    // to keep the two apart in a hash table.
    EXPECT_NE(shortcut->hash(), folder->hash());
    EXPECT_FALSE(*shortcut == *Node::shortcutNodeWithTargetUUID(QStringLiteral("G")));
    EXPECT_TRUE(*shortcut == *Node::shortcutNodeWithTargetUUID(QStringLiteral("F")));

    // A target that cannot be found is no error: the title is empty, symbol and language are null,
    // and the shortcut is of no kind, because its kind comes from the target.
    const auto lost = Node::shortcutNodeWithTargetUUID(QStringLiteral("gone"));
    EXPECT_EQ(lost->title(), QString(QLatin1String("")));
    EXPECT_TRUE(lost->systemSymbolImageName().isNull());
    EXPECT_TRUE(lost->defaultLanguageIdentifier().isNull());
    EXPECT_FALSE(lost->isFolderShortcut() || lost->isSmartGroupShortcut() || lost->isTagShortcut());
}

TEST(CategoryNodes, Trees) {
    const auto root = Node::folderNodeWithTitle(QStringLiteral("root"));
    const auto a = Node::folderNodeWithTitle(QStringLiteral("a"));
    const auto a1 = Node::folderNodeWithTitle(QStringLiteral("a1"));
    const auto b = Node::folderNodeWithTitle(QStringLiteral("b"));
    root->addChildNode(a);
    root->addChildNode(b);
    // The grandchild is attached last, after b, yet it is visited before b. The walk goes down
    // into each child before moving to the next, and it leaves out the starting node.
    a->addChildNode(a1);

    QStringList order;
    root->traverseSubNodesWithBlock([&](const Node::Ptr& node) { order.append(node->title()); });
    EXPECT_EQ(order, (QStringList{QStringLiteral("a"), QStringLiteral("a1"), QStringLiteral("b")}));

    // A node counts as its own descendant, so one test covers both a drop onto itself and a drop
    // onto something below it.
    EXPECT_TRUE(a1->isDescendantOfNode(a1.get()));
    EXPECT_TRUE(a1->isDescendantOfNode(root.get()));
    EXPECT_FALSE(a1->isDescendantOfNode(b.get()));

    // Moving a node takes it from its old parent; a node never becomes its own ancestor.
    b->addChildNode(a);
    EXPECT_EQ(root->childNodes().size(), 1);
    EXPECT_EQ(a->parentCategoryNode(), b);
    // The tree is now root, b, a, a1 from top to bottom. Putting root under a1 would close a loop,
    // in which a walk would not end, so the call changes nothing.
    a1->addChildNode(root);
    EXPECT_TRUE(a1->childNodes().isEmpty());
    // Removal clears both sides, the child's parent and the parent's list. The node itself lives
    // on, because the local pointer still owns it.
    a->removeFromParent();
    EXPECT_FALSE(a->parentCategoryNode());
    EXPECT_TRUE(b->childNodes().isEmpty());
}

TEST(CategoryNodes, PastingANodeReproducesIt) {
    // "TextLexer" is chosen as the default because it is the language with a stored spelling of
    // its own, so the pasteboard has to carry that conversion as well.
    const auto folder = Node::folderNodeWithTitle(QStringLiteral("Folder"), QStringLiteral("F1"),
                                                  QStringLiteral("TextLexer"), QStringLiteral("tray"));
    folder->addChildNode(Node::folderNodeWithTitle(QStringLiteral("Sub"), QStringLiteral("F2")));
    const auto smart = Node::smartGroupNodeWithTitle(QStringLiteral("Smart"), QStringLiteral("S1"),
                                                     QStringLiteral("pinned == YES"), QStringLiteral("bolt"));
    for (const auto& node : {folder, smart}) {
        QMimeData mime;
        node->writeToMimeData(mime);
        EXPECT_TRUE(mime.hasFormat(QStringLiteral("com.halvorn.Quillery.UTI.CategoryNode")));
        const auto pasted = Node::readFromMimeData(mime);
        ASSERT_TRUE(pasted);
        // Equality goes by identity and says nothing about the contents, so the title, symbol,
        // predicate, language and number of children are compared one by one.
        EXPECT_TRUE(*pasted == *node);
        EXPECT_EQ(pasted->title(), node->title());
        EXPECT_EQ(pasted->systemSymbolName(), node->systemSymbolName());
        EXPECT_EQ(pasted->predicateString(), node->predicateString());
        EXPECT_EQ(pasted->defaultLanguageIdentifier(), node->defaultLanguageIdentifier());
        EXPECT_EQ(pasted->childNodes().size(), node->childNodes().size());
    }
    QMimeData junk;
    // The data has the right type but cannot be parsed, which gives a null node instead of a
    // partly filled one.
    junk.setData(Node::PasteboardType, "not a property list");
    EXPECT_FALSE(Node::readFromMimeData(junk));
    // Here the dictionary is valid and the type name is wrong; the type alone is reason enough to
    // refuse it.
    EXPECT_FALSE(
        Node::initWithPasteboardPropertyList(*folder->dictionaryRepresentation(), QStringLiteral("other")));
}
