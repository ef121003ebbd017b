#pragma once

#include "library/ModelEnvironment.h"

// The model's look-ups answered by the library store of the process: its tags, shortcut targets,
// folder languages and titles, and the package location attachment files read from. Everything
// else keeps ModelEnvironment's defaults; the application derives from this class to add its
// interface services, and installs that at launch.
//
// While no store exists the look-ups answer as if no library were open; they never create one.
class DataCenterModelEnvironment : public ModelEnvironment {
public:
    QList<std::shared_ptr<QYTag>> libraryTags() const override;
    std::shared_ptr<QYCategoryNode> nodeForShortcutNode(const QYCategoryNode& shortcut) const override;
    QString defaultLanguageIdentifierForFolderUUID(const QString& folderUUID) const override;
    QString displayTitleForFolderUUID(const QString& folderUUID) const override;
    QString currentLibraryPath() const override;
};
