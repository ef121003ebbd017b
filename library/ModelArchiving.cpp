/*
 * Connects the class names found in archives with the functions that rebuild the model objects.
 * Each entry pairs a class's ArchiveClassName with a lambda calling its initWithCoder, so a class
 * missing here has no decoder from this function. It has to run before the first model archive is
 * read.
 */
#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "library/LibrarySupport.h"
#include "library/QYAttachmentFile.h"
#include "library/QYCategoryNode.h"
#include "library/QYSnippet.h"
#include "library/QYSnippetPart.h"
#include "library/QYTag.h"
#include "library/QYUserAttachment.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <mutex>

namespace librarysupport {

void registerModelArchiveClasses() {
    // Several threads may call this: one does the registration, and the others wait in call_once
    // until it has finished, so none returns while the entries are half made.
    static std::once_flag once;
    std::call_once(once, [] {
        registerArchiveClass(QYSnippet::ArchiveClassName, [](platform::KeyedUnarchiver& coder) {
            return QYSnippet::initWithCoder(coder);
        });
        registerArchiveClass(QYSnippetPart::ArchiveClassName, [](platform::KeyedUnarchiver& coder) {
            return QYSnippetPart::initWithCoder(coder);
        });
        registerArchiveClass(QYTag::ArchiveClassName,
                             [](platform::KeyedUnarchiver& coder) { return QYTag::initWithCoder(coder); });
        registerArchiveClass(QYCategoryNode::ArchiveClassName, [](platform::KeyedUnarchiver& coder) {
            return QYCategoryNode::initWithCoder(coder);
        });
        registerArchiveClass(QYUserAttachment::ArchiveClassName, [](platform::KeyedUnarchiver& coder) {
            return QYUserAttachment::initWithCoder(coder);
        });
        registerArchiveClass(QYAttachmentFile::ArchiveClassName, [](platform::KeyedUnarchiver& coder) {
            return QYAttachmentFile::initWithCoder(coder);
        });
    });
}

} // namespace librarysupport
