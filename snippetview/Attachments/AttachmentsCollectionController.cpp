/*
 * Runs the strip from two parallel lists: m_attachments, the order shown, and m_items, one
 * drawable item per attachment at the same row. The list model and the delegate hold no data and
 * read both through the controller. Changes to the list or to a name pass through applySnapshot,
 * which rebuilds the items, resets the model and selects rows again. A drag within the strip runs
 * from draggingSessionWillBegin through validateDrop and acceptDrop to draggingSessionEnded, with
 * m_draggingIndexes set only in between.
 */
#include "snippetview/Attachments/AttachmentsCollectionController.h"

#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "library/QYAttachmentFile.h"
#include "services/AnalyticsManager.h"
#include "snippetview/Attachments/AttachmentPromiseProvider.h"
#include "snippetview/Attachments/AttachmentsCollectionView.h"
#include "snippetview/Attachments/AttachmentsInsertionIndicatorView.h"
#include "snippetview/Attachments/AttachmentsQuickLookPanel.h"
#include "snippetview/Attachments/AttachmentsViewCompactItem.h"

#include <QAbstractListModel>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// The list the strip shows, row by row; the items hold what each row draws.
class AttachmentsListModel : public QAbstractListModel {
public:
    explicit AttachmentsListModel(AttachmentsCollectionController* controller)
        : QAbstractListModel(controller), m_controller(controller) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_controller->count(); }
    QVariant data(const QModelIndex& index, int role) const override {
        // The cast holds because rebuildItems puts nothing but compact items into the list. The
        // row count comes from m_attachments and the item from m_items, so a row may briefly have
        // no item while the two lists are being brought in step.
        auto* item = static_cast<AttachmentsViewCompactItem*>(m_controller->itemAt(index.row()));
        if (!item)
            return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return item->title();
        if (role == Qt::SizeHintRole)
            return m_controller->itemSize(index.row()).toSize();
        return {};
    }
    // Items can be dragged but do not accept drops themselves; only the invalid index, the space
    // outside the items, does. A drop is therefore a position between rows, not a target item.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::ItemIsDropEnabled;
    }
    void reset() {
        beginResetModel();
        endResetModel();
    }
    void rowChanged(int row) { emit dataChanged(index(row), index(row)); }

private:
    AttachmentsCollectionController* m_controller;
};

namespace {

// Shared by itemSize and paint: measuring with one font and drawing with another would elide names
// that should fit, or leave gaps.
QFont itemFont() {
    QFont font;
    font.setPointSizeF(12);
    return font;
}

// Draws a compact item: the rounded box, the symbol and the name.
class CompactItemDelegate : public QStyledItemDelegate {
public:
    explicit CompactItemDelegate(AttachmentsCollectionController* controller)
        : QStyledItemDelegate(controller), m_controller(controller) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        auto* item = static_cast<AttachmentsViewCompactItem*>(m_controller->itemAt(index.row()));
        if (!item)
            return;
        // The view's state overrides the item's own flag, and is applied before the item's colours
        // are read below.
        const bool selected = option.state & QStyle::State_Selected;
        if (item->isSelected() != selected)
            item->setSelected(selected);
        // The view uses one painter for all rows, so the pen, font and render hint set here must
        // be undone by the restore at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        painter->fillPath(path, item->fillColor());
        const QPixmap icon =
            SymbolImage::pixmap(item->symbolName(), 16, item->textColor(), painter->device()->devicePixelRatioF());
        const QRectF iconRect(box.left() + 8, box.center().y() - 8, 16, 16);
        if (!icon.isNull())
            painter->drawPixmap(iconRect.toRect(), icon);
        painter->setFont(itemFont());
        painter->setPen(item->textColor());
        // The text starts 4 after the icon and stops 4 before the box's right edge. For a name 60
        // wide, itemSize gives 96, the inset box is 95 wide, and 95 - 24 - 8 leaves 63 for the
        // text, so it is elided only when the view gives the row less room than it asked for.
        const QRectF textRect(iconRect.right() + 4, box.top(), box.right() - iconRect.right() - 8, box.height());
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetricsF(itemFont()).elidedText(item->title(), Qt::ElideMiddle, textRect.width()));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return m_controller->itemSize(index.row()).toSize();
    }

private:
    AttachmentsCollectionController* m_controller;
};

} // namespace

// The collection view is the parent, so the controller is destroyed with it; the model and the
// item delegate are in turn children of the controller, since the view takes ownership of neither.
AttachmentsCollectionController::AttachmentsCollectionController(AttachmentsCollectionView* collectionView)
    : QObject(collectionView), m_collectionView(collectionView) {
    m_model = new AttachmentsListModel(this);
    m_collectionView->setController(this);
    m_collectionView->setModel(m_model);
    m_collectionView->setItemDelegate(new CompactItemDelegate(this));
    // Must follow setModel, which creates the selection model; giving the view another model later
    // would leave this connection on the old one. The items are updated before the signal goes
    // out, so listeners see their new state. The preview panel is shared between strips, hence the
    // test that it is showing this one.
    connect(m_collectionView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        for (int row = 0; row < m_items.size(); ++row)
            m_items[row]->setSelected(m_collectionView->selectionModel()->isRowSelected(row));
        if (AttachmentsQuickLookPanel::sharedPanelExists() &&
            AttachmentsQuickLookPanel::shared().controller() == this &&
            AttachmentsQuickLookPanel::shared().isVisible())
            AttachmentsQuickLookPanel::shared().reloadData();
        emit selectionChanged();
    });
}

AttachmentsCollectionController::~AttachmentsCollectionController() = default;

QWidget* AttachmentsCollectionController::window() const {
    return m_collectionView->window();
}

bool AttachmentsCollectionController::openURL(const QUrl& url) {
    return m_urlOpener ? m_urlOpener(url) : QDesktopServices::openUrl(url);
}

void AttachmentsCollectionController::setAttachments(const QList<QYUserAttachment::Ptr>& attachments, bool animated,
                                                     std::function<void()> completion) {
    m_attachments = attachments;
    applySnapshot(animated, std::move(completion));
}

// Old items are released with deleteLater, not at once, because a caller such as renameAttachment
// may have been handed one of them and can still be running on its behalf. They leave m_items
// immediately, so itemAt no longer returns them.
void AttachmentsCollectionController::rebuildItems() {
    for (AttachmentsViewItem* item : std::as_const(m_items)) {
        item->prepareForReuse();
        item->deleteLater();
    }
    m_items.clear();
    for (const QYUserAttachment::Ptr& attachment : std::as_const(m_attachments)) {
        auto* item = new AttachmentsViewCompactItem(this);
        item->configure(this, attachment);
        m_items.append(item);
    }
}

void AttachmentsCollectionController::applySnapshot(bool, std::function<void()> completion) {
    // Read before the reset, which clears the view's selection.
    const QList<QYUserAttachment::Ptr> selected = selectedAttachments();
    rebuildItems();
    m_model->reset();
    // Items that are still there stay selected.
    for (const QYUserAttachment::Ptr& attachment : selected) {
        const int row = rowOf(attachment);
        if (row >= 0)
            m_collectionView->selectionModel()->select(m_model->index(row), QItemSelectionModel::Select);
    }
    // Runs from the event loop after this call has returned, even when nothing changed. With the
    // controller as context, it is dropped if the controller is destroyed first.
    if (completion)
        QTimer::singleShot(0, this, std::move(completion));
}

// Compares uuids, not pointers, so another object for the same attachment is found too. A null or
// unknown attachment gives -1, and duplicates give the first row.
int AttachmentsCollectionController::rowOf(const QYUserAttachment::Ptr& attachment) const {
    for (int row = 0; row < m_attachments.size(); ++row)
        if (attachment && m_attachments.at(row)->uuid() == attachment->uuid())
            return row;
    return -1;
}

void AttachmentsCollectionController::selectAttachments(const QList<QYUserAttachment::Ptr>& attachments) {
    QList<int> rows;
    for (const QYUserAttachment::Ptr& attachment : attachments)
        if (const int row = rowOf(attachment); row >= 0)
            rows.append(row);
    // When none of the attachments is shown, the focus and the current selection stay as they are.
    if (rows.isEmpty())
        return;
    m_collectionView->setFocus(Qt::OtherFocusReason);
    m_collectionView->clearSelection();
    // Rows are added one by one, so selectionChanged is emitted for each and listeners see the
    // selection grow.
    for (int row : rows)
        m_collectionView->selectionModel()->select(m_model->index(row), QItemSelectionModel::Select);
    m_collectionView->scrollTo(m_model->index(*std::max_element(rows.begin(), rows.end())),
                               QAbstractItemView::PositionAtBottom);
}

QList<QYUserAttachment::Ptr> AttachmentsCollectionController::selectedAttachments() const {
    QList<QYUserAttachment::Ptr> selected;
    // A view has no selection model until it has been given a model.
    if (!m_collectionView->selectionModel())
        return selected;
    for (int row = 0; row < m_attachments.size(); ++row)
        if (m_collectionView->selectionModel()->isRowSelected(row))
            selected.append(m_attachments.at(row));
    return selected;
}

AttachmentsViewItem* AttachmentsCollectionController::itemAt(int row) const {
    return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr;
}

// The first in row order, not the first the user clicked; null when nothing is selected.
AttachmentsViewItem* AttachmentsCollectionController::firstSelectedItem() const {
    for (int row = 0; row < m_items.size(); ++row)
        if (m_collectionView->selectionModel()->isRowSelected(row))
            return m_items.at(row);
    return nullptr;
}

// A row without an item measures as an empty name, about 36 wide. A name 60 wide gives from 96 to
// just under 96.1, which toSize() rounds to 96 for the view.
QSizeF AttachmentsCollectionController::itemSize(int row) const {
    const AttachmentsViewItem* item = itemAt(row);
    const QString name = item && item->userAttachment() ? item->userAttachment()->customName() : QString();
    const double random = QRandomGenerator::global()->bounded(0.1);
    return {QFontMetricsF(itemFont()).horizontalAdvance(name) + 36 + random, 24};
}

// ---- Delete, rename, save as ----

void AttachmentsCollectionController::deleteAttachment(AttachmentsViewItem* item) {
    const QYUserAttachment::Ptr attachment = item ? item->userAttachment() : nullptr;
    if (!m_delegate || !attachment)
        return;
    // The delegate may refuse, and then nothing changes here. The row is looked up only after it
    // answers, because the delegate may have replaced the list meanwhile; -1 means the attachment
    // has already gone.
    if (!m_delegate->attachmentsCollectionControllerShouldRemoveAttachments(this, {attachment}))
        return;
    const int row = rowOf(attachment);
    if (row >= 0)
        m_attachments.removeAt(row);
    applySnapshot(true);
    AnalyticsManager::shared().track(QStringLiteral("Attachment: Action"), QStringLiteral("delete"), {});
}

// Characters are removed before trimming because a removal can expose a blank: "/ plan\t" becomes
// " plan\t" and then "plan". The length is limited last. A text of nothing but blanks, breaks and
// slashes comes out empty, which renameAttachment treats as no rename.
QString AttachmentsCollectionController::cleanedName(const QString& text) {
    QString cleaned = text;
    cleaned.remove(QLatin1Char('\n')).remove(QLatin1Char('\r')).remove(QLatin1Char('/'));
    qsizetype start = 0;
    qsizetype end = cleaned.size();
    while (start < end && (cleaned.at(start) == u' ' || cleaned.at(start) == u'\t'))
        ++start;
    while (end > start && (cleaned.at(end - 1) == u' ' || cleaned.at(end - 1) == u'\t'))
        --end;
    cleaned = cleaned.mid(start, end - start);
    if (cleaned.size() > 128) {
        // The limit counts UTF-16 units. If the unit at index 127 opens a surrogate pair, the cut
        // moves to 127 and the whole pair is dropped.
        qsizetype cut = 128;
        // Never half a surrogate pair.
        if (cleaned.at(cut - 1).isHighSurrogate())
            --cut;
        cleaned.truncate(cut);
    }
    return cleaned;
}

namespace {

// Blocks in a nested event loop until the dialog closes. It never returns an empty optional; that
// answer can come only from a prompt set through setNamePrompt, and makes renameAttachment stop.
std::optional<QString> runNamePrompt(QWidget* window, const QString& current) {
    QDialog dialog(window);
    dialog.setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(&dialog);
    auto* message = new QLabel(QStringLiteral("Rename Attachment"), &dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    auto* field = new QLineEdit(current, &dialog);
    field->setFixedSize(230, 24);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(message);
    layout->addWidget(field);
    layout->addWidget(buttons);
    field->selectAll();
    // The alert has one button: however it ends, the field's text is taken.
    dialog.exec();
    return field->text();
}

QString runSavePanel(QWidget* window, const QString& proposed, const QString& extension) {
    QFileDialog panel(window, QStringLiteral("Save"));
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setLabelText(QFileDialog::FileName, QStringLiteral("Save Attachment As:"));
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
    panel.setNameFilters({QStringLiteral("*.") + extension, QStringLiteral("All files (*)")});
    panel.selectFile(proposed);
    panel.setWindowModality(Qt::WindowModal);
    // Cancelling gives an empty string, which saveAttachmentAs takes as its signal to stop without
    // an error.
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return {};
    return panel.selectedFiles().first();
}

} // namespace

void AttachmentsCollectionController::renameAttachment(AttachmentsViewItem* item) {
    // This shared pointer keeps the attachment reachable after applySnapshot has replaced the item
    // it came from.
    const QYUserAttachment::Ptr attachment = item ? item->userAttachment() : nullptr;
    if (!m_delegate || !attachment || !window())
        return;
    const std::optional<QString> typed =
        m_namePrompt ? m_namePrompt(window(), attachment->customName()) : runNamePrompt(window(), attachment->customName());
    if (!typed)
        return;
    const QString name = cleanedName(*typed);
    if (name.isEmpty())
        return;
    // The name is set before applySnapshot because the new items are configured, and the row
    // widths measured, from the attachment. The delegate hears of the rename last, when the strip
    // already shows it.
    attachment->setCustomName(name);
    for (AttachmentsViewItem* shown : std::as_const(m_items))
        if (shown->userAttachment() == attachment)
            static_cast<AttachmentsViewCompactItem*>(shown)->refreshTitle();
    applySnapshot(true);
    m_delegate->attachmentsCollectionControllerDidRenameAttachment(this, attachment, name);
    AnalyticsManager::shared().track(QStringLiteral("Attachment: Action"), QStringLiteral("rename"), {});
}

// Leaves the list and the attachment untouched, so unlike renaming and deleting it needs no
// delegate. A failed write is reported on the window and not counted as a save.
void AttachmentsCollectionController::saveAttachmentAs(AttachmentsViewItem* item) {
    const QYUserAttachment::Ptr attachment = item ? item->userAttachment() : nullptr;
    if (!attachment || !attachment->file() || !window())
        return;
    const QString extension = attachment->file()->pathExtension();
    const QString path = m_savePathPrompt ? m_savePathPrompt(window(), attachment->customName(), extension)
                                          : runSavePanel(window(), attachment->customName(), extension);
    if (path.isEmpty())
        return;
    platform::Error error;
    // The panel has asked about replacing an existing file already; that file stays until the
    // copy is whole.
    if (!attachment->file()->writeReplacing(path, &error)) {
        presentModalForWindow(error, window());
        return;
    }
    AnalyticsManager::shared().track(QStringLiteral("Attachment: Action"), QStringLiteral("save as"), {});
}

// ---- Dragging ----

QMimeData* AttachmentsCollectionController::pasteboardWriter(int row) {
    AttachmentsViewItem* item = itemAt(row);
    if (!item || !item->userAttachment())
        return nullptr;
    // The object has no parent, so the caller must take it over, as QDrag::setMimeData does. It
    // keeps the row and asks itemAt again when the file is wanted, but the name is fixed here.
    return new AttachmentPromiseProvider(this, row, item->userAttachment()->customName());
}

// Having a value in m_draggingIndexes is what marks a drag as this strip's own; validateDrop and
// acceptDrop refuse any other.
void AttachmentsCollectionController::draggingSessionWillBegin(const QList<int>& rows) {
    m_draggingIndexes = rows;
}

void AttachmentsCollectionController::draggingSessionEnded() {
    m_draggingIndexes.reset();
    if (m_insertionIndicatorView)
        m_insertionIndicatorView->hide();
}

// Created on first use as a child of the viewport, so the viewport coordinates from visualRect can
// be passed straight to move(). Should the viewport delete it, the QPointer turns null and the
// next call makes a new one.
AttachmentsInsertionIndicatorView* AttachmentsCollectionController::insertionIndicatorView() {
    if (!m_insertionIndicatorView)
        m_insertionIndicatorView = new AttachmentsInsertionIndicatorView(m_collectionView->viewport());
    return m_insertionIndicatorView;
}

bool AttachmentsCollectionController::isShowingInsertionIndicator() const {
    return m_insertionIndicatorView && m_insertionIndicatorView->isVisible();
}

bool AttachmentsCollectionController::validateDrop(int proposedRow) {
    const auto refuse = [this] {
        if (m_insertionIndicatorView)
            m_insertionIndicatorView->hide();
        return false;
    };
    if (!m_draggingIndexes || m_draggingIndexes->isEmpty() || proposedRow < 0)
        return refuse();
    const int source = m_draggingIndexes->first();
    // Both places leave the order as it is: for source row 2, dropping before 2 is before itself,
    // and before 3 is where it already stands.
    if (proposedRow == source || proposedRow == source + 1)
        return refuse();
    AttachmentsInsertionIndicatorView* indicator = insertionIndicatorView();
    const QRect frame = proposedRow < count() ? m_collectionView->visualRect(m_model->index(proposedRow))
                                              : m_collectionView->visualRect(m_model->index(count() - 1));
    // QRect::right() is the last pixel inside the rectangle, so adding 1 gives the first one
    // beyond the item.
    const int x = proposedRow < count() ? frame.left() - 8 : frame.right() + 1;
    indicator->move(x, frame.top());
    indicator->raise();
    indicator->show();
    return true;
}

bool AttachmentsCollectionController::acceptDrop(int proposedRow) {
    if (!m_draggingIndexes || m_draggingIndexes->size() != 1 || !m_delegate)
        return false;
    const int source = m_draggingIndexes->first();
    // There is no item after the last one to drop before.
    if (source < 0 || source >= count() || proposedRow < 0 || proposedRow >= count())
        return false;
    if (proposedRow == source || proposedRow == source + 1)
        return false;
    QList<QYUserAttachment::Ptr> reordered = m_attachments;
    const QYUserAttachment::Ptr moved = reordered.takeAt(source);
    // Taking the item out moves the rows after it down by one. In A B C D, dropping A (0) before D
    // (3) gives target 2 and B C A D; dropping D (3) before B (1) keeps target 1 and gives A D B
    // C.
    const int target = proposedRow > source ? proposedRow - 1 : proposedRow;
    reordered.insert(target, moved);
    m_attachments = reordered;
    // The strip shows the new order before the delegate receives the complete list to store.
    applySnapshot(true);
    m_delegate->attachmentsCollectionControllerDidReorderAttachments(this, m_attachments);
    return true;
}

// The panel is shared, so the controller passes itself as the one to show; the selection handler
// later checks for that before reloading.
void AttachmentsCollectionController::toggleQuickLookPanel() {
    AttachmentsQuickLookPanel::shared().toggle(this);
}
