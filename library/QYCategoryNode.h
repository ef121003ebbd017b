#pragma once

#include "platform/foundation/KeyedCoding.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QMimeData;

namespace platform {
class KeyedUnarchiver;
}

// One node of the sidebar's trees: a group header, All Snippets, Uncategorized, a folder (folders
// nest), a shortcut (a favourite pointing at a folder, smart group or tag by UUID), a tag node or
// a smart group (a saved predicate over snippets, kept here as text; evaluating it is the search
// engine's business).
//
// Nodes are shared objects: a node holds its children strongly and its parent weakly. Nodes are
// made and changed on the main thread; UUID, symbol name and predicate string may be read from
// other threads.
//
// The dictionary representation is the node's archived and pasteboard form; every key is spelt
// as the library format spells it, including "NodeDefaultLangaugeIdentifier".
class QYCategoryNode : public platform::KeyedCoding, public std::enable_shared_from_this<QYCategoryNode> {
public:
    using Ptr = std::shared_ptr<QYCategoryNode>;

    enum NodeType : quint64 {
        Group = 0,
        AllSnippets = 1,
        Uncategorized = 2,
        Folder = 3,
        Shortcut = 4,
        Tag = 5,
        SmartGroup = 6,
        Unknown = 7, // a name only; no node is made with it
    };

    static inline const QString ArchiveClassName = QStringLiteral("QYCategoryNode");
    static inline const QString PasteboardType = QStringLiteral("com.halvorn.Quillery.UTI.CategoryNode");

    static inline const QString DictRepKey = QStringLiteral("com.halvorn.Quillery.Key.NodeDictRep");
    static inline const QString TitleKey = QStringLiteral("com.halvorn.Quillery.Key.NodeTitle");
    static inline const QString UUIDKey = QStringLiteral("com.halvorn.Quillery.Key.NodeUUID");
    static inline const QString TypeKey = QStringLiteral("com.halvorn.Quillery.Key.NodeType");
    static inline const QString PredicateStringKey =
        QStringLiteral("com.halvorn.Quillery.Key.NodePredicateString");
    static inline const QString SystemSymbolNameKey =
        QStringLiteral("com.halvorn.Quillery.Key.NodeSystemSymbolName");
    static inline const QString ChildrenKey = QStringLiteral("com.halvorn.Quillery.Key.NodeChildren");
    static inline const QString DefaultLanguageIdentifierKey =
        QStringLiteral("com.halvorn.Quillery.Key.NodeDefaultLangaugeIdentifier");
    // How a folder's plain-text default language is stored; a stored "TextLexer" means none.
    static inline const QString StoredPlainTextDefaultLanguage = QStringLiteral("TextLexer2");

    static inline const QString FavouritesGroupUUID =
        QStringLiteral("com.halvorn.Quillery.UUID.Group.Favourites");
    static inline const QString FoldersGroupUUID = QStringLiteral("com.halvorn.Quillery.UUID.Group.Folders");
    static inline const QString TagsGroupUUID = QStringLiteral("com.halvorn.Quillery.UUID.Group.Tags");
    static inline const QString SmartGroupsGroupUUID =
        QStringLiteral("com.halvorn.Quillery.UUID.Group.SmartGroups");
    static inline const QString AllSnippetsUUID =
        QStringLiteral("com.halvorn.Quillery.UUID.Predefined.AllSnippets");
    // Also the folder UUID of every snippet that is in no folder.
    static inline const QString UncategorizedUUID =
        QStringLiteral("com.halvorn.Quillery.UUID.Predefined.Uncategorized");

    // The designated initialiser: every field; a null UUID becomes a fresh UUID string.
    static Ptr create(const QString& title, const QString& UUID, quint64 type,
                      const QString& defaultLanguageIdentifier = QString(),
                      const QString& systemSymbolName = QString(),
                      const QString& predicateString = QString());

    // The fixed nodes (new objects on each call; equal to one another by type and UUID).
    static Ptr favouritesGroupNode();
    static Ptr foldersGroupNode();
    static Ptr tagsGroupNode();
    static Ptr smartFoldersGroupNode();
    static Ptr allSnippetsNode();
    static Ptr uncategorizedNode();

    static Ptr folderNodeWithTitle(const QString& title, const QString& UUID = QString(),
                                   const QString& defaultLanguageIdentifier = QString(),
                                   const QString& systemSymbolName = QString());
    static Ptr shortcutNodeWithTargetUUID(const QString& targetUUID);
    static Ptr tagNodeWithTitle(const QString& title, const QString& UUID = QString());
    static Ptr smartGroupNodeWithTitle(const QString& title, const QString& UUID = QString(),
                                       const QString& predicateString = QString(),
                                       const QString& systemSymbolName = QString());

    // The display title: the empty string when none is stored; a shortcut answers its target's.
    QString title() const;
    // The title as stored (null when none), shortcut or not.
    QString storedTitle() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    // Folders: the language new snippets in the folder get (null for none). A shortcut answers
    // the default language of the folder it points at.
    QString defaultLanguageIdentifier() const;
    void setDefaultLanguageIdentifier(const QString& identifier) { m_defaultLanguageIdentifier = identifier; }
    QString UUID() const;
    void setUUID(const QString& UUID);
    quint64 nodeType() const { return m_nodeType; }
    QString systemSymbolName() const;
    void setSystemSymbolName(const QString& name);
    // Smart groups: the predicate text, stored and handed on, never evaluated here.
    QString predicateString() const;
    void setPredicateString(const QString& predicate);

    // "Group", "AllSnippets", ... "Unknown"; "(null)" above 7.
    static QString typeName(quint64 type);

    bool isGroup() const { return m_nodeType == Group; }
    bool isAllSnippets() const { return m_nodeType == AllSnippets; }
    bool isUncategorized() const { return m_nodeType == Uncategorized; }
    bool isFolder() const { return m_nodeType == Folder; }
    bool isShortcut() const { return m_nodeType == Shortcut; }
    bool isTag() const { return m_nodeType == Tag; }
    bool isSmartGroup() const { return m_nodeType == SmartGroup; }

    // The shortcut's target (the library store's look-up); null for other nodes or a lost target.
    Ptr shortcutTarget() const;
    bool isFolderShortcut() const;
    bool isSmartGroupShortcut() const;
    bool isTagShortcut() const;
    bool canBeDeleted() const;
    bool canBeDragged() const;
    bool canBeRenamed() const;
    bool canCustomizeIcon() const;
    bool isSelectable() const;
    // The name of the symbol the node shows (a shortcut shows its target's); null for the default
    // icon. The image itself is the interface's business.
    QString systemSymbolImageName() const;

    // --- Tree ---
    Ptr parentCategoryNode() const { return m_parent.lock(); }
    QList<Ptr> childNodes() const { return m_children; }
    // Inserts (index clamped to the child count); a node that has a parent leaves it first.
    void insertChildNode(const Ptr& child, qsizetype index);
    void addChildNode(const Ptr& child);
    void removeChildNode(const Ptr& child);
    void removeFromParent();
    // Depth-first, pre-order over all descendants (not the node itself).
    void traverseSubNodesWithBlock(const std::function<void(const Ptr&)>& block) const;
    // True when `node` is this very node or one of its ancestors (identity of objects).
    bool isDescendantOfNode(const QYCategoryNode* node) const;

    // --- Dictionary representation ---
    // Nothing for a type above 6 or a type that is not a number; missing keys leave fields absent
    // and a missing UUID becomes a fresh one. A folder's children that yield no node are skipped.
    static Ptr initWithDictionaryRepresentation(const QVariantMap& dictionary);
    // Nothing for types the format has no dictionary for.
    std::optional<QVariantMap> dictionaryRepresentation() const;

    bool isEqual(const QYCategoryNode& other) const {
        return m_nodeType == other.m_nodeType && UUID() == other.UUID();
    }
    friend bool operator==(const QYCategoryNode& a, const QYCategoryNode& b) { return a.isEqual(b); }
    size_t hash() const;
    QString description() const;

    // --- Keyed coding: one key holding the dictionary representation ---
    QString archiveClassName() const override { return ArchiveClassName; }
    QStringList archiveClassChain() const override {
        return {ArchiveClassName, QStringLiteral("NSTreeNode"), QStringLiteral("NSObject")};
    }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Null when the archive holds no dictionary or the dictionary yields no node.
    static Ptr initWithCoder(platform::KeyedUnarchiver& coder);

    // --- Pasteboard: the dictionary representation as a property list ---
    static QStringList writableTypes() { return {PasteboardType}; }
    static QStringList readableTypes() { return {PasteboardType}; }
    QVariant pasteboardPropertyListForType(const QString& type) const;
    static Ptr initWithPasteboardPropertyList(const QVariant& propertyList, const QString& type);
    // The node on a pasteboard item (an XML property list under the node type).
    void writeToMimeData(QMimeData& mimeData) const;
    static Ptr readFromMimeData(const QMimeData& mimeData);

private:
    QYCategoryNode() = default;

    QString m_title;
    QString m_defaultLanguageIdentifier;
    quint64 m_nodeType = Group;
    mutable std::mutex m_mutex; // UUID, symbol name, predicate string
    QString m_UUID;
    QString m_systemSymbolName;
    QString m_predicateString;

    QList<Ptr> m_children;
    std::weak_ptr<QYCategoryNode> m_parent;
};

inline size_t qHash(const QYCategoryNode& node, size_t seed = 0) {
    return node.hash() ^ seed;
}
