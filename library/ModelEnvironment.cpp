/*
 * Supplies the default answers of the environment and holds the one installed instance for the
 * process. Model code fetches it through current() for each use, and install() swaps it under the
 * same mutex.
 */
#include "library/ModelEnvironment.h"

#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "library/LibrarySupport.h"
#include "library/QYCategoryNode.h"

#include <cstdlib>
#include <mutex>

namespace {

std::mutex environmentMutex;
// Built on first use, so code running during static initialization finds a default environment.
// Callers hold environmentMutex while they use the returned reference.
std::shared_ptr<ModelEnvironment>& installedEnvironment() {
    static std::shared_ptr<ModelEnvironment> environment = std::make_shared<ModelEnvironment>();
    return environment;
}

} // namespace

std::shared_ptr<QYCategoryNode> ModelEnvironment::nodeForShortcutNode(const QYCategoryNode&) const {
    return nullptr;
}

QString ModelEnvironment::defaultLanguageIdentifierForFolderUUID(const QString&) const {
    return QString();
}

QString ModelEnvironment::displayTitleForFolderUUID(const QString& folderUUID) const {
    if (folderUUID == QYCategoryNode::UncategorizedUUID)
        return librarysupport::localized("Uncategorized");
    return QString();
}

QStringList ModelEnvironment::activeLanguageIdentifiers() const {
    return QYUserDefaults::standardUserDefaults().activeLanguageIdentifiers();
}

bool ModelEnvironment::optimizeImages() const {
    return QYUserDefaults::standardUserDefaults().optimizeImages();
}

void ModelEnvironment::presentErrorModally(const platform::Error&) const {}

void ModelEnvironment::terminateWithoutSaving() const {
    std::exit(0);
}

// Hands out a shared pointer, so an environment replaced during a call lives until that caller
// lets go of it.
std::shared_ptr<ModelEnvironment> ModelEnvironment::current() {
    std::lock_guard lock(environmentMutex);
    return installedEnvironment();
}

void ModelEnvironment::install(std::shared_ptr<ModelEnvironment> environment) {
    std::lock_guard lock(environmentMutex);
    installedEnvironment() = environment ? std::move(environment) : std::make_shared<ModelEnvironment>();
}
