/*
 * Shows the symbol grid, filters it as the user types and ends with a code that says whether a
 * symbol was picked. Typing restarts a timer, its timeout hands the text to the view model, and
 * the model's reload comes back through collectionViewDidReload, which selects the remembered
 * symbol again if it is still shown. That symbol lives in m_selectedSymbolName and not in the
 * view, so it survives a search that hides it. The Done button, a double click on a symbol and
 * Escape end the dialog.
 */
#include "browser/UI/ChangeIconWindowController.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "QuilleryKit/UI/Views/VibrantSearchField.h"
#include "browser/UI/ChangeIconViewModel.h"
#include "themes/Theme.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int ItemSize = 36;
constexpr int HeaderHeight = 26;

// One symbol (14-point image over a rounded selection) or a category header in small capitals.
class ChangeIconItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // A header is nearly as wide as the viewport, so the wrapping grid gives it a line of its
        // own: a 400-pixel viewport gives 396, which leaves no room for a 36-pixel symbol beside
        // it. The widget, when set, must be a QListView.
        if (index.data(ChangeIconViewModel::IsHeaderRole).toBool()) {
            const QWidget* view = option.widget;
            const int width = view ? qobject_cast<const QListView*>(view)->viewport()->width() - 4 : 300;
            return QSize(std::max(width, ItemSize), HeaderHeight);
        }
        return QSize(ItemSize, ItemSize);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QColor text = option.palette.color(QPalette::WindowText);
        if (index.data(ChangeIconViewModel::IsHeaderRole).toBool()) {
            QFont font = option.font;
            font.setPointSizeF(font.pointSizeF() * 0.85);
            font.setWeight(QFont::DemiBold);
            painter->setFont(font);
            QColor tertiary = text;
            tertiary.setAlphaF(0.5);
            painter->setPen(tertiary);
            // Centred 4 points below the header's middle, 6 points from its left edge.
            const QRect rect = option.rect.adjusted(6, 8, 0, 0);
            painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        // The accent background and the white symbol go together and need an active window. In an
        // inactive one the selection takes the palette's Mid colour and the symbol keeps the text
        // colour.
        const bool key = option.widget && option.widget->window()->isActiveWindow();
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(QRectF(option.rect).adjusted(2, 2, -2, -2), 6, 6);
            QColor background = Theme::current()->controlAccentColor().toQColor();
            if (!key)
                background = option.palette.color(QPalette::Inactive, QPalette::Mid);
            painter->fillPath(path, background);
        }
        const QString name = index.data(ChangeIconViewModel::SymbolNameRole).toString();
        const QColor color = selected && key ? QColor(Qt::white) : text;
        const int size = 18;
        const QPixmap image = SymbolImage::pixmap(name, size, color, painter->device()->devicePixelRatioF());
        // QRect::center rounds down here, so 1 is added back: in a cell from 0 to 35 the centre is
        // 17 and the image starts at 17 - 9 + 1 = 9, leaving 9 pixels on both sides.
        painter->drawPixmap(option.rect.center().x() - size / 2 + 1, option.rect.center().y() - size / 2 + 1,
                            image);
        painter->restore();
    }
};

} // namespace

ChangeIconWindowController::ChangeIconWindowController(QWidget* parent)
    : QDialog(parent), m_collectionView(new QListView(this)), m_searchField(new VibrantSearchField(this)),
      m_viewModel(new ChangeIconViewModel(ChangeIconSymbolsRepository::shared(), this)),
      m_searchDebounce(new QTimer(this)) {
    setObjectName(QStringLiteral("ChangeIconWindowController"));
    setWindowTitle(QYLocalizedString("Change Icon"));
    resize(420, 440);
    m_searchField->setPlaceholderText(QYLocalizedString("Search"));
    m_collectionView->setObjectName(QStringLiteral("collectionView"));
    m_collectionView->setViewMode(QListView::IconMode);
    // Icon mode lets items be dragged by default; Static keeps the symbols in place.
    m_collectionView->setMovement(QListView::Static);
    m_collectionView->setFlow(QListView::LeftToRight);
    m_collectionView->setWrapping(true);
    m_collectionView->setResizeMode(QListView::Adjust);
    m_collectionView->setSpacing(0);
    // Headers and symbols differ in size; with uniform sizes the view would lay them out by one
    // item's hint.
    m_collectionView->setUniformItemSizes(false);
    m_collectionView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_collectionView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_collectionView->setItemDelegate(new ChangeIconItemDelegate(m_collectionView));
    m_collectionView->setModel(m_viewModel);
    // Mouse events go to the viewport, not to the list view itself, so the double-click filter is
    // installed there.
    m_collectionView->viewport()->installEventFilter(this);
    m_searchField->installEventFilter(this);
    connect(m_collectionView, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { didSelectItemAtRow(index.row()); });

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* done = buttons->addButton(QYLocalizedString("Done"), QDialogButtonBox::AcceptRole);
    done->setDefault(true);
    done->setObjectName(QStringLiteral("dismissButton"));
    connect(done, &QPushButton::clicked, this, &ChangeIconWindowController::dismissWindow);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_searchField);
    layout->addWidget(m_collectionView, 1);
    layout->addWidget(buttons);

    // Set before the first reload below, so that load already passes through
    // collectionViewDidReload. No symbol is remembered yet, so it just clears the selection.
    m_viewModel->setCollectionViewDidReloadBlock(
        [this](bool animated) { collectionViewDidReload(animated); });
    // Typing settles for 100 ms before the grid is filtered.
    m_searchDebounce->setSingleShot(true);
    m_searchDebounce->setInterval(100);
    connect(m_searchDebounce, &QTimer::timeout, this,
            [this] { m_viewModel->setSearchString(m_searchField->text()); });
    // Starting a running timer begins the 100 ms again, so letters typed 50 ms apart cause one
    // reload, 100 ms after the last.
    m_searchField->setDelegate([this](VibrantSearchField*) { m_searchDebounce->start(); });
    m_viewModel->reload(false);
}

ChangeIconWindowController::~ChangeIconWindowController() = default;

// Does not count as a pick: m_didChange stays as it is. An empty optional leaves the grid without
// a selection.
void ChangeIconWindowController::setSelectedSymbolName(const std::optional<QString>& name) {
    m_selectedSymbolName = name;
    collectionViewDidReload(false);
}

void ChangeIconWindowController::collectionViewDidReload(bool animated) {
    m_collectionView->clearSelection();
    if (!m_selectedSymbolName)
        return;
    const int row = m_viewModel->rowForSymbol(*m_selectedSymbolName);
    if (row < 0)
        return;
    const QModelIndex index = m_viewModel->index(row, 0);
    m_collectionView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current item, where keyboard navigation starts, without touching the
    // selection just made.
    m_collectionView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    // The scroll waits for the event loop, after the present call has returned. The view is the
    // timer's context, so the scroll is dropped if the view is deleted first.
    if (!animated)
        QTimer::singleShot(0, m_collectionView, [view = m_collectionView, index] {
            if (index.isValid())
                view->scrollTo(index, QAbstractItemView::PositionAtTop);
        });
}

void ChangeIconWindowController::didSelectItemAtRow(int row) {
    // A row outside the list gives an invalid index, so it picks nothing.
    const QModelIndex index = m_viewModel->index(row, 0);
    if (!index.isValid() || index.data(ChangeIconViewModel::IsHeaderRole).toBool())
        return;
    // Picking the symbol that was already selected counts as a change too.
    m_didChange = true;
    m_selectedSymbolName = index.data(ChangeIconViewModel::SymbolNameRole).toString();
}

void ChangeIconWindowController::dismissWindow() {
    done(m_didChange ? 1 : CancelledReturnCode);
}

void ChangeIconWindowController::keyPressEvent(QKeyEvent* event) {
    // Escape ends without a change, also from the search field.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handling of Escape would end with 0 instead. An earlier pick stays in
        // m_selectedSymbolName, so the code is what tells the caller to ignore it.
        done(CancelledReturnCode);
        return;
    }
    QDialog::keyPressEvent(event);
}

bool ChangeIconWindowController::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the key before the field does, so the field cannot use up Escape for itself.
    if (watched == m_searchField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        done(CancelledReturnCode);
        return true;
    }
    if (watched == m_collectionView->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_collectionView->indexAt(mouse->position().toPoint());
        if (index.isValid() && !index.data(ChangeIconViewModel::IsHeaderRole).toBool()) {
            // The pick is stored before done, so selectedSymbolName is current when the dialog
            // finishes.
            didSelectItemAtRow(index.row());
            done(1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
