/*
 * Gives each listener an anchor, a small shared record that the bus holds in place of the listener
 * itself. The anchor says whether the listener still lives and which events it turned out not to
 * take. That second part is learned by trying: the first delivery of an event that is not
 * overridden lands in the default method here, which sets the event's bit, and later fan-outs read
 * the bit and pass the listener by.
 */
#include "QuilleryKit/Bus/QYMulticastDelegate.h"

namespace {
// The event's position is its bit: FolderDidAdd is 3 and gives 8.
// QYMulticastDelegateHandler::post() computes the same value, so the two must change together.
constexpr quint32 bit(QYMulticastEvent event) {
    return quint32(1) << static_cast<int>(event);
}
} // namespace

static_assert(QYMulticastEventCount <= 32, "the not-implemented mask holds one bit per event");
// Catches an event appended to the enumeration without raising the count, which the check above
// relies on.
static_assert(static_cast<int>(QYMulticastEvent::ApplicationDidReloadLibrary) == QYMulticastEventCount - 1);

// The anchor exists from construction on, so registering only has to share it.
QYMulticastDelegate::QYMulticastDelegate() : m_anchor(std::make_shared<Anchor>()) {
    m_anchor->delegate = this;
}

// A copy is a listener of its own: it is not registered, and it learns its own methods.
QYMulticastDelegate::QYMulticastDelegate(const QYMulticastDelegate&) : m_anchor(std::make_shared<Anchor>()) {
    // Sharing the source's anchor would make the copy's destruction mark the source as gone, and
    // deliveries would go to the source instead of the copy.
    m_anchor->delegate = this;
}

// The anchor may live on in the bus's table or in a queued delivery; its delegate pointer must not
// be followed once alive is false. The derived part is already destroyed when this runs, which is
// why destruction belongs on the thread that delivers.
QYMulticastDelegate::~QYMulticastDelegate() {
    // From here on the bus neither calls this listener nor counts it as registered.
    m_anchor->alive.store(false);
}

// True is only the starting assumption: until an event has been delivered once, it does not prove
// that the listener overrides the method.
bool QYMulticastDelegate::respondsTo(QYMulticastEvent event) const {
    return (m_anchor->notImplemented.load(std::memory_order_relaxed) & bit(event)) == 0;
}

// Sets a bit that nothing clears, so the mark lasts as long as the listener, even if it is removed
// and registered again. Relaxed order is enough because the bit guards no other data; a fan-out
// that misses it only causes one more call of an empty default.
void QYMulticastDelegate::markNotImplemented(QYMulticastEvent event) {
    m_anchor->notImplemented.fetch_or(bit(event), std::memory_order_relaxed);
}

// Each default records that the listener does not take the event, so the bus skips it from now
// on; the call that finds out does nothing.

void QYMulticastDelegate::categorySelectionDidChange(const QYEventSender&, const QYCategoryNodeList&,
                                                     const QString&, const QString&) {
    // The event named here must be the one this method is delivered for. With another one, the bus
    // would keep calling this default and stop delivering an event the listener may well take.
    markNotImplemented(QYMulticastEvent::CategorySelectionDidChange);
}
void QYMulticastDelegate::snippetSelectionDidChange(const QYEventSender&, const QYSnippetList&,
                                                    const QString&) {
    markNotImplemented(QYMulticastEvent::SnippetSelectionDidChange);
}
void QYMulticastDelegate::displayedFragmentDidChange(const QYEventSender&,
                                                     const std::shared_ptr<QYSnippetPart>&,
                                                     const std::shared_ptr<QYSnippet>&) {
    markNotImplemented(QYMulticastEvent::DisplayedFragmentDidChange);
}
void QYMulticastDelegate::folderDidAdd(const QYEventSender&, const std::shared_ptr<QYCategoryNode>&,
                                       const std::shared_ptr<QYCategoryNode>&, quint64) {
    markNotImplemented(QYMulticastEvent::FolderDidAdd);
}
void QYMulticastDelegate::folderDidRename(const QYEventSender&, const std::shared_ptr<QYCategoryNode>&) {
    markNotImplemented(QYMulticastEvent::FolderDidRename);
}
void QYMulticastDelegate::foldersDidRemove(const QYEventSender&, const QYCategoryNodeList&) {
    markNotImplemented(QYMulticastEvent::FoldersDidRemove);
}
void QYMulticastDelegate::foldersDidReorder(const QYEventSender&, const QYCategoryNodeList&) {
    markNotImplemented(QYMulticastEvent::FoldersDidReorder);
}
void QYMulticastDelegate::smartGroupDidUpdate(const QYEventSender&, const std::shared_ptr<QYCategoryNode>&) {
    markNotImplemented(QYMulticastEvent::SmartGroupDidUpdate);
}
void QYMulticastDelegate::tagDidRename(const QYEventSender&, const std::shared_ptr<QYCategoryNode>&) {
    markNotImplemented(QYMulticastEvent::TagDidRename);
}
void QYMulticastDelegate::tagsDidRemove(const QYEventSender&, const QYCategoryNodeList&) {
    markNotImplemented(QYMulticastEvent::TagsDidRemove);
}
void QYMulticastDelegate::snippetDidAdd(const QYEventSender&, const std::shared_ptr<QYSnippet>&) {
    markNotImplemented(QYMulticastEvent::SnippetDidAdd);
}
void QYMulticastDelegate::snippetContentDidChange(const QYEventSender&, const std::shared_ptr<QYSnippet>&) {
    // Marks are kept per event: a listener without this method still receives title changes if it
    // overrides snippetTitleDidChange().
    markNotImplemented(QYMulticastEvent::SnippetContentDidChange);
}
void QYMulticastDelegate::snippetTitleDidChange(const QYEventSender&, const std::shared_ptr<QYSnippet>&) {
    markNotImplemented(QYMulticastEvent::SnippetTitleDidChange);
}
void QYMulticastDelegate::snippetsTagsDidChange(const QYEventSender&, const QYSnippetList&) {
    markNotImplemented(QYMulticastEvent::SnippetsTagsDidChange);
}
void QYMulticastDelegate::snippetsDidRemove(const QYEventSender&, const QYSnippetList&) {
    markNotImplemented(QYMulticastEvent::SnippetsDidRemove);
}
void QYMulticastDelegate::snippetsCategoryDidChange(const QYEventSender&, const QYSnippetList&) {
    markNotImplemented(QYMulticastEvent::SnippetsCategoryDidChange);
}
void QYMulticastDelegate::snippetsLanguageDidChange(const QYEventSender&, const QYSnippetList&) {
    markNotImplemented(QYMulticastEvent::SnippetsLanguageDidChange);
}
void QYMulticastDelegate::snippetsGistDataDidChange(const QYEventSender&, const QYSnippetList&) {
    markNotImplemented(QYMulticastEvent::SnippetsGistDataDidChange);
}
void QYMulticastDelegate::snippetsPinStateDidChange(const QYEventSender&, const QYSnippetList&) {
    markNotImplemented(QYMulticastEvent::SnippetsPinStateDidChange);
}
void QYMulticastDelegate::applicationDidImportContent(const QYEventSender&) {
    markNotImplemented(QYMulticastEvent::ApplicationDidImportContent);
}
void QYMulticastDelegate::applicationDidReloadLibrary(const QYEventSender&) {
    // The last event, number 20, uses bit 0x100000.
    markNotImplemented(QYMulticastEvent::ApplicationDidReloadLibrary);
}
