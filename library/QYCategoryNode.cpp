/*
 * Builds the nodes of a category tree, links them together, and turns them into dictionaries and
 * back. The named factories go through create(), which fills in a node before it is shared.
 * Children are held by shared pointers and the parent by a weak one, so a subtree lives as long as
 * its top node is held. A shortcut has no title, language or symbol to show for itself: its UUID
 * is that of its target, and ModelEnvironment looks the answers up on each call. Archives and the
 * pasteboard both carry the result of dictionaryRepresentation() and are read back through
 * initWithDictionaryRepresentation().
 */
#include "library/QYCategoryNode.h"

#include "library/LibrarySupport.h"
#include "library/ModelEnvironment.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"

#include <QMimeData>

namespace {

// The string under the key, or null when it is missing or of another type.
QString stringValue(const QVariantMap& dictionary, const QString& key) {
    const QVariant value = dictionary.value(key);
    // The type check comes first because toString() would also turn a number such as 5 into "5". A
    // null result stands for "absent", while a stored empty string is passed on as it is.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Node types as the dictionary stores them: an unsigned integer number. A missing type reads as
// 0; anything that is not a number answers nothing.
std::optional<quint64> typeValue(const QVariantMap& dictionary) {
    if (!dictionary.contains(QYCategoryNode::TypeKey))
        return 0;
    const QVariant value = dictionary.value(QYCategoryNode::TypeKey);
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
        // A negative number read as unsigned is far above the known types.
        return quint64(value.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::ULong:
        return value.toULongLong();
    case QMetaType::Double:
        // A negative fraction such as -0.5 would truncate to 0 and pass as a valid type, so any
        // value below zero becomes the maximum, which the caller rejects as above SmartGroup.
        // Positive fractions are cut off: 3.7 reads as 3.
        return value.toDouble() < 0 ? std::numeric_limits<quint64>::max() : quint64(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return std::nullopt;
    }
}

} // namespace

// Only a null UUID is replaced by a fresh one; an empty but non-null string is kept. The members
// are set without the lock because no other thread can know the node yet.
QYCategoryNode::Ptr QYCategoryNode::create(const QString& title, const QString& UUID, quint64 type,
                                           const QString& defaultLanguageIdentifier,
                                           const QString& systemSymbolName, const QString& predicateString) {
    Ptr node(new QYCategoryNode);
    node->m_title = title;
    node->m_UUID = UUID.isNull() ? librarysupport::newUUIDString() : UUID;
    node->m_nodeType = type;
    node->m_defaultLanguageIdentifier = defaultLanguageIdentifier;
    node->m_systemSymbolName = systemSymbolName;
    node->m_predicateString = predicateString;
    return node;
}

// Each call makes a new object, but the UUID is a constant, so separately made copies of this node
// still carry the same identity. The title is localized at the moment of creation. The same holds
// for the other fixed nodes below.
QYCategoryNode::Ptr QYCategoryNode::favouritesGroupNode() {
    return create(librarysupport::localized("Favorites"), FavouritesGroupUUID, Group);
}
QYCategoryNode::Ptr QYCategoryNode::foldersGroupNode() {
    return create(librarysupport::localized("Folders"), FoldersGroupUUID, Group);
}
QYCategoryNode::Ptr QYCategoryNode::tagsGroupNode() {
    return create(librarysupport::localized("Tags"), TagsGroupUUID, Group);
}
QYCategoryNode::Ptr QYCategoryNode::smartFoldersGroupNode() {
    return create(librarysupport::localized("Smart Groups"), SmartGroupsGroupUUID, Group);
}
QYCategoryNode::Ptr QYCategoryNode::allSnippetsNode() {
    return create(librarysupport::localized("All Snippets"), AllSnippetsUUID, AllSnippets);
}
QYCategoryNode::Ptr QYCategoryNode::uncategorizedNode() {
    return create(librarysupport::localized("Uncategorized"), UncategorizedUUID, Uncategorized);
}

QYCategoryNode::Ptr QYCategoryNode::folderNodeWithTitle(const QString& title, const QString& UUID,
                                                        const QString& defaultLanguageIdentifier,
                                                        const QString& systemSymbolName) {
    return create(title, UUID, Folder, defaultLanguageIdentifier, systemSymbolName);
}

// The target's UUID is stored as the shortcut's own UUID, and nothing else about the target is
// copied. A later rename of the target therefore shows through title() without touching the
// shortcut.
QYCategoryNode::Ptr QYCategoryNode::shortcutNodeWithTargetUUID(const QString& targetUUID) {
    return create(QString(), targetUUID, Shortcut);
}

QYCategoryNode::Ptr QYCategoryNode::tagNodeWithTitle(const QString& title, const QString& UUID) {
    return create(title, UUID, Tag);
}

QYCategoryNode::Ptr QYCategoryNode::smartGroupNodeWithTitle(const QString& title, const QString& UUID,
                                                            const QString& predicateString,
                                                            const QString& systemSymbolName) {
    return create(title, UUID, SmartGroup, QString(), systemSymbolName, predicateString);
}

QString QYCategoryNode::title() const {
    if (isShortcut()) {
        const Ptr target = shortcutTarget();
        // A shortcut whose target can't be found has an empty title, not a null one, in line with
        // the fallback for other nodes below.
        return target ? target->title() : QString(QLatin1String(""));
    }
    return m_title.isNull() ? QString(QLatin1String("")) : m_title;
}

QString QYCategoryNode::defaultLanguageIdentifier() const {
    if (isShortcut())
        return ModelEnvironment::current()->defaultLanguageIdentifierForFolderUUID(UUID());
    return m_defaultLanguageIdentifier;
}

QString QYCategoryNode::UUID() const {
    // The lock covers the UUID, the symbol name and the predicate, each for a single read or
    // write. Title, children and parent link are used without it, so changes to the tree need
    // their own coordination between threads.
    std::lock_guard lock(m_mutex);
    return m_UUID;
}

// On a shortcut this changes the target. It also changes hash(), so a node kept in a container by
// that hash has to be taken out before the call and put back after it.
void QYCategoryNode::setUUID(const QString& UUID) {
    std::lock_guard lock(m_mutex);
    m_UUID = UUID;
}

QString QYCategoryNode::systemSymbolName() const {
    std::lock_guard lock(m_mutex);
    return m_systemSymbolName;
}

void QYCategoryNode::setSystemSymbolName(const QString& name) {
    std::lock_guard lock(m_mutex);
    m_systemSymbolName = name;
}

QString QYCategoryNode::predicateString() const {
    std::lock_guard lock(m_mutex);
    return m_predicateString;
}

void QYCategoryNode::setPredicateString(const QString& predicate) {
    std::lock_guard lock(m_mutex);
    m_predicateString = predicate;
}

QString QYCategoryNode::typeName(quint64 type) {
    static const char* names[] = {"Group",    "AllSnippets", "Uncategorized", "Folder",
                                  "Shortcut", "Tag",         "SmartGroup",    "Unknown"};
    // The table is indexed by the type's number, so its order must follow the enum. The bound
    // keeps larger numbers out of the array: with eight names, 7 gives "Unknown" and 8 gives
    // "(null)".
    return type <= Unknown ? QString::fromLatin1(names[type]) : QStringLiteral("(null)");
}

QYCategoryNode::Ptr QYCategoryNode::shortcutTarget() const {
    if (!isShortcut())
        return nullptr;
    return ModelEnvironment::current()->nodeForShortcutNode(*this);
}

// False both for a node that isn't a shortcut and for one whose target is gone, since
// shortcutTarget() gives null in either case.
bool QYCategoryNode::isFolderShortcut() const {
    const Ptr target = shortcutTarget();
    return target && target->isFolder();
}

bool QYCategoryNode::isSmartGroupShortcut() const {
    const Ptr target = shortcutTarget();
    return target && target->isSmartGroup();
}

bool QYCategoryNode::isTagShortcut() const {
    const Ptr target = shortcutTarget();
    return target && target->isTag();
}

bool QYCategoryNode::canBeDeleted() const {
    return isFolder() || isShortcut() || isSmartGroup() || isTag();
}
bool QYCategoryNode::canBeDragged() const {
    return canBeDeleted();
}
// Shortcuts are left out although they can be deleted and dragged: title() takes their text from
// the target, so a name of their own would never be shown.
bool QYCategoryNode::canBeRenamed() const {
    return isFolder() || isSmartGroup() || isTag();
}
bool QYCategoryNode::canCustomizeIcon() const {
    return isFolder() || isSmartGroup();
}
bool QYCategoryNode::isSelectable() const {
    return isAllSnippets() || isUncategorized() || isShortcut() || isFolder() || isSmartGroup() || isTag();
}

QString QYCategoryNode::systemSymbolImageName() const {
    if (isShortcut()) {
        const Ptr target = shortcutTarget();
        return target ? target->systemSymbolImageName() : QString();
    }
    return systemSymbolName();
}

// Moves the child here from wherever it was. The index counts positions after the child has left
// its old place: in [A, B, C], inserting A at 1 gives [B, A, C], and at 2 gives [B, C, A].
void QYCategoryNode::insertChildNode(const Ptr& child, qsizetype index) {
    if (!child || child.get() == this || isDescendantOfNode(child.get()))
        return; // a node cannot become its own ancestor
    child->removeFromParent();
    // Clamping has to follow the removal, which may have shortened this very list. Adding a child
    // already in a list of three passes index 3, finds two entries left and is brought down to 2,
    // the end.
    index = std::clamp<qsizetype>(index, 0, m_children.size());
    m_children.insert(index, child);
    child->m_parent = weak_from_this();
}

void QYCategoryNode::addChildNode(const Ptr& child) {
    insertChildNode(child, m_children.size());
}

void QYCategoryNode::removeChildNode(const Ptr& child) {
    // The parent link is cleared only if the child was really in this list, so calling this on the
    // wrong parent leaves the child's true link alone.
    if (child && m_children.removeOne(child))
        child->m_parent.reset();
}

void QYCategoryNode::removeFromParent() {
    if (Ptr parent = m_parent.lock())
        parent->removeChildNode(shared_from_this());
    // Needed as well when the parent no longer exists or doesn't list this node, since
    // removeChildNode() then clears nothing.
    m_parent.reset();
}

// Visits the descendants depth first, each node before its own children; the starting node itself
// is not passed to the block. A child's list is copied only after the block has seen that child,
// so changes the block makes beneath it are still picked up.
void QYCategoryNode::traverseSubNodesWithBlock(const std::function<void(const Ptr&)>& block) const {
    // A copy: the block may rearrange the tree while we walk it.
    const QList<Ptr> children = m_children;
    for (const Ptr& child : children) {
        block(child);
        child->traverseSubNodesWithBlock(block);
    }
}

// Walks up the parent links. A node counts as its own descendant, and the walk ends with false at
// a node whose parent is missing or already destroyed.
bool QYCategoryNode::isDescendantOfNode(const QYCategoryNode* node) const {
    if (!node)
        return false;
    const QYCategoryNode* current = this;
    Ptr holder; // keeps each ancestor alive while we look at it
    while (current) {
        if (current == node)
            return true;
        holder = current->m_parent.lock();
        current = holder.get();
    }
    return false;
}

QYCategoryNode::Ptr QYCategoryNode::initWithDictionaryRepresentation(const QVariantMap& dictionary) {
    const std::optional<quint64> type = typeValue(dictionary);
    // Type numbers above SmartGroup are refused, including Unknown and negative values: -1 read as
    // unsigned is 18446744073709551615. A missing type has become 0 and passes.
    if (!type || *type > SmartGroup)
        return nullptr;
    const QString title = stringValue(dictionary, TitleKey);
    const QString uuid = stringValue(dictionary, UUIDKey);
    switch (*type) {
    case Shortcut:
        // A title stored with a shortcut is ignored, as it would only go stale beside the
        // target's.
        return create(QString(), uuid, Shortcut);
    case SmartGroup:
        return create(title, uuid, SmartGroup, QString(), stringValue(dictionary, SystemSymbolNameKey),
                      stringValue(dictionary, PredicateStringKey));
    case Folder: {
        QString language = stringValue(dictionary, DefaultLanguageIdentifierKey);
        // Plain text has a different spelling in stored data than in memory, and
        // dictionaryRepresentation() reverses this mapping. A stored "TextLexer" is instead read
        // as no default language, so the key is absent when the folder is next written.
        if (language == StoredPlainTextDefaultLanguage)
            language = QStringLiteral("TextLexer");
        else if (language == QLatin1String("TextLexer"))
            language = QString();
        Ptr folder = create(title, uuid, Folder, language, stringValue(dictionary, SystemSymbolNameKey));
        for (const QVariant& child : dictionary.value(ChildrenKey).toList()) {
            // A damaged child is skipped by itself, whether it isn't a dictionary or has an
            // unusable type; the folder and its other children survive in their stored order.
            if (child.typeId() != QMetaType::QVariantMap)
                continue;
            if (Ptr node = initWithDictionaryRepresentation(child.toMap()))
                folder->addChildNode(node);
        }
        return folder;
    }
    default:
        return create(title, uuid, *type);
    }
}

std::optional<QVariantMap> QYCategoryNode::dictionaryRepresentation() const {
    QVariantMap dictionary;
    const QString uuid = UUID();
    auto insertString = [&dictionary](const QString& key, const QString& value) {
        // Null strings leave their key out, which stringValue() reads back as null, so "not set"
        // and "empty" remain distinct.
        if (!value.isNull())
            dictionary.insert(key, value);
    };
    if (isShortcut()) {
        insertString(UUIDKey, uuid);
        dictionary.insert(TypeKey, qint64(m_nodeType));
        return dictionary;
    }
    insertString(TitleKey, m_title);
    insertString(UUIDKey, uuid);
    dictionary.insert(TypeKey, qint64(m_nodeType));
    // These types end here, so children attached to a group are not written; only folders carry
    // their subtree.
    if (isGroup() || isUncategorized() || isAllSnippets() || isTag())
        return dictionary;
    if (isSmartGroup()) {
        // A smart group without a predicate (only from damaged data) is written without the key.
        insertString(PredicateStringKey, predicateString());
        insertString(SystemSymbolNameKey, systemSymbolName());
        return dictionary;
    }
    if (isFolder()) {
        QVariantList children;
        for (const Ptr& child : m_children) {
            if (std::optional<QVariantMap> childDictionary = child->dictionaryRepresentation())
                children.append(*childDictionary);
        }
        dictionary.insert(ChildrenKey, children);
        if (!m_defaultLanguageIdentifier.isNull()) {
            dictionary.insert(DefaultLanguageIdentifierKey,
                              m_defaultLanguageIdentifier == QLatin1String("TextLexer")
                                  ? StoredPlainTextDefaultLanguage
                                  : m_defaultLanguageIdentifier);
        }
        insertString(SystemSymbolNameKey, systemSymbolName());
        return dictionary;
    }
    // Reached only by a type that none of the branches above handles. The caller then gets
    // nothing, and a parent folder leaves such a child out.
    return std::nullopt;
}

size_t QYCategoryNode::hash() const {
    // The type name is part of the hash because a shortcut shares its target's UUID; without it a
    // folder and its shortcut would always collide.
    return qHash(UUID() + typeName(m_nodeType));
}

QString QYCategoryNode::description() const {
    // Uses the stored title, so describing a shortcut needs no lookup and shows an empty one. The
    // title is filled in last, which keeps a "%1" inside it from being taken for a placeholder.
    return QStringLiteral("<%1: 0x%2; %3>").arg(typeName(m_nodeType)).arg(quintptr(this), 0, 16).arg(m_title);
}

void QYCategoryNode::encodeWithCoder(platform::KeyedArchiver& coder) const {
    const std::optional<QVariantMap> dictionary = dictionaryRepresentation();
    // A node without a dictionary is archived as an empty value under the same key, which
    // initWithCoder() answers with null.
    coder.encodeObject(
        dictionary ? platform::ArchiveValue::fromVariant(*dictionary) : platform::ArchiveValue(), DictRepKey);
}

QYCategoryNode::Ptr QYCategoryNode::initWithCoder(platform::KeyedUnarchiver& coder) {
    const platform::ArchiveValue dictionary = coder.decodeObject(DictRepKey);
    // Without its dictionary an archive says nothing about the node; reading it as an untitled
    // group would put a stray header into a folder list.
    if (!dictionary.isDictionary())
        return nullptr;
    return initWithDictionaryRepresentation(dictionary.toVariant().toMap());
}

QVariant QYCategoryNode::pasteboardPropertyListForType(const QString& type) const {
    if (type != PasteboardType)
        return QVariant();
    const std::optional<QVariantMap> dictionary = dictionaryRepresentation();
    return dictionary ? QVariant(*dictionary) : QVariant();
}

QYCategoryNode::Ptr QYCategoryNode::initWithPasteboardPropertyList(const QVariant& propertyList,
                                                                   const QString& type) {
    // The content is checked as well as the type name: data that didn't parse into a dictionary
    // gives null here, so readFromMimeData() needs no check of its own.
    if (type != PasteboardType || propertyList.typeId() != QMetaType::QVariantMap)
        return nullptr;
    return initWithDictionaryRepresentation(propertyList.toMap());
}

void QYCategoryNode::writeToMimeData(QMimeData& mimeData) const {
    const QVariant propertyList = pasteboardPropertyListForType(PasteboardType);
    if (propertyList.isValid())
        mimeData.setData(PasteboardType,
                         platform::PropertyList::toData(propertyList,
                                                        platform::PropertyList::formatThatCarries(propertyList)));
}

QYCategoryNode::Ptr QYCategoryNode::readFromMimeData(const QMimeData& mimeData) {
    if (!mimeData.hasFormat(PasteboardType))
        return nullptr;
    return initWithPasteboardPropertyList(platform::PropertyList::fromData(mimeData.data(PasteboardType)),
                                          PasteboardType);
}
