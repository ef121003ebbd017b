#include "browser/QYOutlineCellView.h"

#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "browser/QYSidebarViewController.h"
#include "browser/SidebarOutlineModel.h"
#include "themes/Theme.h"

#include <QApplication>
#include <QPainter>

QYOutlineCellView::QYOutlineCellView(QYSidebarViewController* controller, QObject* parent)
    : QStyledItemDelegate(parent), m_controller(controller) {}

QString QYOutlineCellView::symbolNameForNode(const QYCategoryNode& node) {
    if (node.isGroup())
        return {};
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
        const QColor tint = theme->allowsSidebarIconTinting() && !emphasized
                                ? theme->controlAccentColor().toQColor()
                                : titleColor;
        const QPixmap icon = SymbolImage::pixmap(symbol, iconSize, tint,
                                                 option.widget ? option.widget->devicePixelRatioF() : 1.0);
        painter->drawPixmap(x, rect.center().y() - iconSize / 2 + 1, icon);
    }
    x += iconSize + 6;
    const qint64 count = m_controller ? m_controller->itemCountForNode(*node) : -1;
    const QString countString = countText(*node, count);
    int countWidth = 0;
    if (!countString.isEmpty()) {
        countWidth = option.fontMetrics.horizontalAdvance(countString) + 12;
        QColor countColor = titleColor;
        countColor.setAlphaF(0.6);
        painter->setPen(countColor);
        painter->drawText(QRect(rect.right() - countWidth, rect.top(), countWidth - 8, rect.height()),
                          Qt::AlignRight | Qt::AlignVCenter, countString);
    }
    painter->setPen(titleColor);
    const QRect titleRect(x, rect.top(), rect.right() - countWidth - x, rect.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(node->title(), Qt::ElideRight, titleRect.width()));
    painter->restore();
}
