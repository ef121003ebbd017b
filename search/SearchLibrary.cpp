#include "search/SearchLibrary.h"

namespace {

// Until the library store answers, the library is empty and not valid.
class NoLibrary : public SearchLibrary {
public:
    bool hasValidLibrary() const override { return false; }
    QList<QYSnippet::Ptr> snippets() const override { return {}; }
    QList<QYTag::Ptr> tags() const override { return {}; }
    QList<QYCategoryNode::Ptr> rootFolderNodes() const override { return {}; }
};

} // namespace

std::shared_ptr<SearchLibrary> SearchLibrary::dataCenter() {
    static const auto library = std::make_shared<NoLibrary>();
    return library;
}
