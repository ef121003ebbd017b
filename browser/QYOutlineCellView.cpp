/*
 * Draws the rows of the sidebar outline and carries out the inline rename of a title. Painting
 * asks the model for the node behind an index, the controller for the row height and count, and
 * the current theme for colours. A rename runs from createEditor through setEditorData to
 * setModelData, which queues the typed text on the event loop. controlTextDidEndEditing then
 * checks that text against the node and the other tags, and only a title that passes is stored and
 * reported to the controller.
 */
#include "browser/QYOutlineCellView.h"

#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "browser/QYOutlineView.h"
#include "browser/QYSidebarViewController.h"
#include "browser/SidebarOutlineModel.h"
#include "themes/Theme.h"

#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "library/QYDataCenter.h"
#include "library/QYTag.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QTimer>

QYOutlineCellView::QYOutlineCellView(QYSidebarViewController* controller, QObject* parent)
    : QStyledItemDelegate(parent), m_controller(controller) {}

QString QYOutlineCellView::symbolNameForNode(const QYCategoryNode& node) {
    if (node.isGroup())
        return {};
    // A name the image set lacks falls through to the tests by kind below instead of leaving the
    // icon blank.
    const QString own = node.systemSymbolImageName();
    if (!own.isEmpty() && SymbolImage::hasSymbol(own))
        return own;
    if (node.isAllSnippets())
        return QStringLiteral("tray.2");
    if (node.isUncategorized())
        return QStringLiteral("doc.on.doc");
    if (node.isFolder() || node.isFolderShortcut())
        return QStringLiteral("folder");
    if (node.isTag() || node.isTagShortcut())
        return QStringLiteral("tag");
    if (node.isSmartGroup() || node.isSmartGroupShortcut())
        return QStringLiteral("gearshape");
    return {};
}

QString QYOutlineCellView::countText(const QYCategoryNode& node, qint64 count) {
    // Tag shortcuts are handed no count (−1): they show none rather than "-1".
    if ((node.isTag() || node.isTagShortcut()) && count >= 0)
        return QString::asprintf("%lld", static_cast<long long>(count));
    return {};
}

QString QYOutlineCellView::cellIdentifierForNode(const QYCategoryNode& node) {
    if (node.isGroup())
        return GroupCell;
    if (node.isTag())
        return TagCell;
    return ImageAndTextCell;
}

QSize QYOutlineCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QYCategoryNode* node = SidebarOutlineModel::nodeForIndex(index);
    // Rows differ in height, so the controller decides; 28 stands in when there is no controller
    // or node.
    const int height = m_controller && node ? m_controller->heightOfRowByItem(*node) : 28;
    return QSize(option.rect.width() > 0 ? option.rect.width() : 100, height);
}

void QYOutlineCellView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const QYCategoryNode* node = SidebarOutlineModel::nodeForIndex(index);
    if (!node)
        return;
    const std::shared_ptr<Theme> theme = Theme::current();
    const QColor text = theme->foregroundColor().toQColor();
    const bool selected = option.state & QStyle::State_Selected;
    // The strong look needs both the selection and the focus; a selected row in an unfocused
    // outline keeps the theme's text colour.
    const bool emphasized = selected && option.widget && option.widget->hasFocus();
    const QColor titleColor = emphasized ? QColor(Qt::white) : text;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRect rect = option.rect;
    if (node->isGroup()) {
        QFont font = option.font;
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setBold(true);
        painter->setFont(font);
        QColor groupColor = text;
        // Comes to 0.51 of full opacity, so section titles stand back behind the rows.
        groupColor.setAlphaF(0.85 * 0.6);
        painter->setPen(groupColor);
        const int leading = groupTitleLeadingSpace(m_controller && m_controller->hasNestedFolders());
        painter->drawText(rect.adjusted(leading, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, node->title());
        painter->restore();
        return;
    }
    const QString symbol = symbolNameForNode(*node);
    const int iconSize = 16;
    int x = rect.left() + 2;
    if (!symbol.isEmpty()) {
        // On a focused selection the icon turns white with the title, even in a theme that tints
        // icons.
        const QColor tint = theme->allowsSidebarIconTinting() && !emphasized
                                ? theme->controlAccentColor().toQColor()
                                : titleColor;
        const QPixmap icon = SymbolImage::pixmap(symbol, iconSize, tint,
                                                 option.widget ? option.widget->devicePixelRatioF() : 1.0);
        // QRect::center rounds down, hence the 1: in a row 28 high starting at 0 the centre is 13,
        // the icon starts at 13 − 8 + 1 = 6, and 6 pixels stay free above and below.
        painter->drawPixmap(x, rect.center().y() - iconSize / 2 + 1, icon);
    }
    // Advances even when no icon was drawn, so that titles line up 24 pixels from the row's left
    // edge.
    x += iconSize + 6;
    const qint64 count = m_controller ? m_controller->itemCountForNode(*node) : -1;
    const QString countString = countText(*node, count);
    int countWidth = 0;
    if (!countString.isEmpty()) {
        // The 12 pixels are spacing: a count 15 wide reserves 27, and its box of 27 − 8 = 19 ends
        // 8 short of the right edge, leaving 4 before the digits.
        countWidth = option.fontMetrics.horizontalAdvance(countString) + 12;
        QColor countColor = titleColor;
        countColor.setAlphaF(0.6);
        painter->setPen(countColor);
        painter->drawText(QRect(rect.right() - countWidth, rect.top(), countWidth - 8, rect.height()),
                          Qt::AlignRight | Qt::AlignVCenter, countString);
    }
    // While the title is being renamed the field stands in its place.
    const QYCategoryNode::Ptr edited =
        m_controller && m_controller->outlineView() ? m_controller->outlineView()->editedItem() : nullptr;
    // The icon and count are already painted by now, so a rename leaves out the title alone. The
    // restore must match the save above on this way out too.
    if ((option.state & QStyle::State_Editing) || edited.get() == node) {
        painter->restore();
        return;
    }
    painter->setPen(titleColor);
    // The title ends inside the selection's rounded box (inset from the row's ends), or before the
    // count: past the box, a selected row's white title would vanish into the background.
    const int trailing = countWidth > 0 ? countWidth : titleTrailingSpace;
    // Without a count, a row 200 wide at 0 has its right edge at 199 and x at 24, so the title
    // gets 199 − 16 − 24 = 159 pixels before it is elided.
    const QRect titleRect(x, rect.top(), rect.right() - trailing - x, rect.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(node->title(), Qt::ElideRight, titleRect.width()));
    painter->restore();
}

// ===== Inline renaming =====

QWidget* QYOutlineCellView::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex& index) const {
    const QYCategoryNode* node = SidebarOutlineModel::nodeForIndex(index);
    // Returning no editor makes the view give up the edit.
    if (!node || !node->canBeRenamed())
        return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setObjectName(QStringLiteral("itemTitle"));
    // The outline's own palette hides selections; the field shows its text and selection plainly.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Highlight, Theme::current()->controlAccentColor().toQColor());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    editor->setPalette(palette);
    editor->setAutoFillBackground(true);
    return editor;
}

void QYOutlineCellView::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // Filled only while empty: the view calls this again when the model reports a change to the
    // row, which would otherwise overwrite what has been typed.
    if (auto* field = qobject_cast<QLineEdit*>(editor); field && field->text().isEmpty())
        if (const QYCategoryNode* node = SidebarOutlineModel::nodeForIndex(index)) {
            field->setText(node->title());
            field->selectAll();
        }
}

void QYOutlineCellView::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const {
    // Over the title, right of the icon.
    const QRect rect = option.rect;
    // Starts 21 pixels in, 3 before the painted title, and stops 6 short of the right edge: a row
    // 200 wide gives a field of 173.
    editor->setGeometry(rect.left() + 2 + 16 + 3, rect.top() + 3, rect.width() - 2 - 16 - 3 - 6,
                        rect.height() - 6);
}

void QYOutlineCellView::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
    auto* field = qobject_cast<QLineEdit*>(editor);
    const QYCategoryNode* node = SidebarOutlineModel::nodeForIndex(index);
    if (!field || !node)
        return;
    // The outline changes after the editor has closed, never under it.
    QPointer<QYSidebarViewController> controller = m_controller;
    // The node is held by a shared pointer because the index may no longer be valid when the timer
    // fires. The text is copied now, as the field is deleted after closing.
    const QYCategoryNode::Ptr target = const_cast<QYCategoryNode*>(node)->shared_from_this();
    const QString text = field->text();
    // With the controller as context, the call is dropped if the controller is destroyed first.
    QTimer::singleShot(0, m_controller, [controller, target, text] {
        if (controller)
            controlTextDidEndEditing(target, text, controller);
    });
}

QYOutlineCellView::RenameOutcome
QYOutlineCellView::controlTextDidEndEditing(const QYCategoryNode::Ptr& node, const QString& newTitle,
                                            QYSidebarViewController* controller) {
    const QString oldTitle = node->title();
    if (newTitle.isEmpty() || !node->canBeRenamed())
        return RenameOutcome::Refused;
    if (newTitle == oldTitle)
        return RenameOutcome::Unchanged;
    // Only tags are compared with one another; other kinds of node may share a title.
    if (node->isTag() && QYDataCenter::hasValidLibrary())
        for (const QYTag::Ptr& tag : QYDataCenter::defaultCenter().tags()) {
            // The tag being renamed is skipped by its UUID, so changing just the case of its name,
            // such as "swift" to "Swift", is no clash with itself.
            if (tag->UUID() == node->UUID() || !QYTag::isTagNameEquivalentToName(tag->title(), newTitle))
                continue;
            QMessageBox* alert =
                AlertQuillery::warning(QYLocalizedString("The name %@ is already taken.")
                                           .replace(QLatin1String("%@"), localizedQuoted(newTitle)),
                                       QYLocalizedString("Please choose a different name."),
                                       controller ? controller->window() : nullptr);
            if (controller)
                controller->runModalAlert(alert);
            else
                alert->exec();
            alert->deleteLater();
            return RenameOutcome::DuplicateTag;
        }
    // The title is set before the controller is told, so that it finds the new one on the node.
    node->setTitle(newTitle);
    if (controller)
        controller->categoryNodeDidChangeTitle(node);
    return RenameOutcome::Renamed;
}
