/*
 * Each look-up fetches the existing store afresh and keeps no pointer between calls, so the
 * answers follow whichever store is there at that moment. Without one, they are an empty list, a
 * null node or a null string, except for the title, which has its own fallback.
 */
#include "library/DataCenterModelEnvironment.h"

#include "library/QYDataCenter.h"

QList<std::shared_ptr<QYTag>> DataCenterModelEnvironment::libraryTags() const {
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    return store ? store->tags() : QList<std::shared_ptr<QYTag>>();
}

std::shared_ptr<QYCategoryNode>
DataCenterModelEnvironment::nodeForShortcutNode(const QYCategoryNode& shortcut) const {
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    return store ? store->nodeForShortcutNode(shortcut) : nullptr;
}

QString DataCenterModelEnvironment::defaultLanguageIdentifierForFolderUUID(const QString& folderUUID) const {
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    return store ? store->defaultLanguageIdentifierForFolderUUID(folderUUID) : QString();
}

QString DataCenterModelEnvironment::displayTitleForFolderUUID(const QString& folderUUID) const {
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    // Without a store the base class still supplies the title, rather than a null string as for
    // the language and path.
    return store ? store->titleForFolderUUID(folderUUID)
                 : ModelEnvironment::displayTitleForFolderUUID(folderUUID);
}

QString DataCenterModelEnvironment::currentLibraryPath() const {
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    return store ? store->currentLibraryURL() : QString();
}
