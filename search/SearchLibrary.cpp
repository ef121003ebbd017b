#include "search/SearchLibrary.h"

#include "library/QYDataCenter.h"

namespace {

// The library store. Searching never creates it (that is the launch sequence's business, and
// creating it loads the library): until it exists, the library is empty and not valid.
class DataCenterLibrary : public SearchLibrary {
public:
    bool hasValidLibrary() const override { return QYDataCenter::hasValidLibrary(); }
    QList<QYSnippet::Ptr> snippets() const override {
        QYDataCenter* center = QYDataCenter::existingDefaultCenter();
        return center ? center->snippets() : QList<QYSnippet::Ptr>();
    }
    QList<QYTag::Ptr> tags() const override {
        QYDataCenter* center = QYDataCenter::existingDefaultCenter();
        return center ? center->tags() : QList<QYTag::Ptr>();
    }
    QList<QYCategoryNode::Ptr> rootFolderNodes() const override {
        QYDataCenter* center = QYDataCenter::existingDefaultCenter();
        return center ? center->rootFolderNodes() : QList<QYCategoryNode::Ptr>();
    }
};

} // namespace

std::shared_ptr<SearchLibrary> SearchLibrary::dataCenter() {
    static const auto library = std::make_shared<DataCenterLibrary>();
    return library;
}
