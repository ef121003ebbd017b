/*
 * Turns a typed keyword into the filter list below the search field. The index tables are filtered
 * and ranked per group, the result is flattened into rows, and the rows are measured to size and
 * place the window. The same row list feeds the model and is later indexed by the table's
 * highlight to find the picked filter, so the two must be replaced together. A pick is handed back
 * to the search view, which the controller does not own.
 */
#include "search/UI/QYSearchCompletionWindowController.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "search/QYCoreIndex.h"
#include "search/UI/QYSearchCompletionBackgroundView.h"
#include "search/UI/QYSearchCompletionTableCellView.h"
#include "search/UI/QYSearchCompletionTableView.h"
#include "search/UI/QYSearchCompletionWindow.h"
#include "search/UI/QYSearchView.h"

#include <QAbstractListModel>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

// The rows of the list, as the table reads them.
class CompletionListModel : public QAbstractListModel {
public:
    explicit CompletionListModel(QObject* parent) : QAbstractListModel(parent) {}

    void setItems(const QList<QYSearchCompletionMenuItem>& items) {
        // The reset makes the view drop what it knew of the old rows, whose number and kinds may
        // all have changed.
        beginResetModel();
        m_items = items;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // The list is flat, so a valid parent has no children.
        return parent.isValid() ? 0 : int(m_items.size());
    }

    // The table's shouldSelectRow() reads these flags, so they decide where the highlight can
    // land.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid() || index.row() >= m_items.size())
            return Qt::NoItemFlags;
        // Titles and separators can be neither highlighted nor picked.
        return m_items[index.row()].isSelectable() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                                   : Qt::ItemIsEnabled;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_items.size())
            return {};
        const QYSearchCompletionMenuItem& item = m_items[index.row()];
        using Cell = QYSearchCompletionTableCellView;
        switch (role) {
        case Cell::KindRole:
            return item.isSeperatorItem() ? Cell::SeperatorRow
                   : item.isGroupItem()   ? Cell::GroupRow
                                          : Cell::ContentRow;
        // A title row shows its own text and a filter row the constraint's; a separator has
        // neither and gives an empty string.
        case Qt::DisplayRole:
            if (item.isGroupItem())
                return item.stringValue();
            return item.representedConstraint() ? item.representedConstraint()->constraintDisplayValue()
                                                : QString();
        case Cell::CountRole:
            return item.representedConstraint() ? item.representedConstraint()->constraintCountDisplayValue()
                                                : QString();
        default:
            return {};
        }
    }

private:
    QList<QYSearchCompletionMenuItem> m_items;
};

namespace {

// Indexed by group number, so the order must agree with kindOfGroup() and with the tables from
// sharedIndexTables().
const char* const GroupKeys[QYSearchCompletionWindowController::GroupCount] = {"Folder", "Tags", "Languages"};

const QString& kindOfGroup(int group) {
    switch (group) {
    case QYSearchCompletionWindowController::Folder:
        return QYSearchConstraint::FolderName;
    case QYSearchCompletionWindowController::Tags:
        return QYSearchConstraint::TagName;
    default:
        return QYSearchConstraint::LanguageName;
    }
}

} // namespace

QYSearchCompletionWindowController::QYSearchCompletionWindowController(QYSearchView* managingSearchView)
    : QObject(managingSearchView), m_managingSearchView(managingSearchView),
      m_window(new QYSearchCompletionWindow),
      m_backgroundView(new QYSearchCompletionBackgroundView(m_window)),
      m_tableView(new QYSearchCompletionTableView(m_backgroundView)), m_model(new CompletionListModel(this)),
      m_indexTables(&QYSearchCompletionWindowController::sharedIndexTables) {
    auto* windowLayout = new QVBoxLayout(m_window);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(m_backgroundView);
    auto* layout = new QVBoxLayout(m_backgroundView);
    // Half of the window's extra height above the rows and half below.
    layout->setContentsMargins(0, WindowVerticalPadding / 2, 0, WindowVerticalPadding / 2);
    layout->addWidget(m_tableView);
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new QYSearchCompletionTableCellView(m_tableView));
    // The row number is ignored: the table emits the signal just for the highlighted row, and the
    // handler reads the highlight.
    connect(m_tableView, &QYSearchCompletionTableView::rowClicked, this,
            [this](int, Qt::KeyboardModifiers modifiers) { tableViewSelectionDidChange(modifiers); });
}

QYSearchCompletionWindowController::~QYSearchCompletionWindowController() {
    // The window was made without a parent, so nothing else deletes it. Its child views go with
    // it, before the model, which is a child of the controller.
    delete m_window;
}

QYSearchCompletionWindowController::IndexTables QYSearchCompletionWindowController::sharedIndexTables() {
    const QYCoreIndex& index = QYCoreIndex::sharedIndex();
    // The position in this list is the group number: folders, tags, languages.
    return {index.folders(), index.tags(), index.languages()};
}

void QYSearchCompletionWindowController::showSearchCompletionWindowWithKeyword(const QString& keyword) {
    showWindowWithCompletionOptions(availableSearchConstraintsForKeyword(keyword));
}

QYSearchCompletionWindowController::CompletionOptions
QYSearchCompletionWindowController::availableSearchConstraintsForKeyword(const QString& keyword) const {
    // Filters already in the field are passed on so that they are not offered twice; without a
    // field nothing counts as used.
    const QList<QYSearchConstraint> used =
        m_managingSearchView ? m_managingSearchView->searchConstraints() : QList<QYSearchConstraint>();
    return availableSearchConstraints(keyword, used, m_indexTables ? m_indexTables() : IndexTables{});
}

QYSearchCompletionWindowController::CompletionOptions
QYSearchCompletionWindowController::availableSearchConstraints(const QString& keyword,
                                                               const QList<QYSearchConstraint>& used,
                                                               const IndexTables& tables) {
    const QString lowerKeyword = keyword.toLower();
    const bool emptyKeyword = keyword.isEmpty();
    // The limit holds for each group by itself, not for the whole list.
    const qsizetype limit = emptyKeyword ? EmptyKeywordLimit : KeywordLimit;
    CompletionOptions options;
    for (int group = 0; group < GroupCount; ++group) {
        // A group without a table gets no filters, and rowsForCompletionOptions() then leaves out
        // its title too.
        if (!tables[group])
            continue;
        const QString& kind = kindOfGroup(group);
        // Used values are gathered per kind, so a tag in the field does not hide a folder with the
        // same underlying value.
        QSet<QString> usedValues;
        for (const QYSearchConstraint& constraint : used)
            if (constraint.constraintName() == kind)
                usedValues.insert(constraint.constraintUnderlyingValue());
        // Each record is looked at once; only the ones kept become constraints. An exact match
        // comes first, then the filters that keep the most snippets.
        struct Candidate {
            bool exact;
            qint64 count;
            // Borrowed from the table's own pointer, which has to stay in place until the
            // constraints are built below.
            const QYIndexResult* record;
        };
        std::vector<Candidate> candidates;
        candidates.reserve(size_t(tables[group]->size()));
        for (const QYIndexResult::Ptr& record : *tables[group]) {
            // Skips empty entries, records that would find nothing, and filters already in use,
            // which are recognised by the underlying name and not by the displayed one.
            if (!record || record->count() == 0 || usedValues.contains(record->ubiquitousName()))
                continue;
            bool exact = false;
            if (!emptyKeyword) {
                const QString lowerName = record->displayName().toLower();
                // The keyword may stand anywhere in the name, in any case: "work" keeps both
                // "Work" and "Homework", but just the first is exact.
                if (!lowerName.contains(lowerKeyword))
                    continue;
                exact = lowerName == lowerKeyword;
            }
            candidates.push_back({exact, record->count(), record.get()});
        }
        // With "work" typed, "Work" with 3 snippets comes before "Homework" with 40, which comes
        // before "Workshop" with 12. Candidates equal in both respects have no fixed order.
        const auto before = [](const Candidate& a, const Candidate& b) {
            if (a.exact != b.exact)
                return a.exact;
            return a.count > b.count;
        };
        // Taking the smaller number keeps the iterator within the candidates when there are fewer
        // than the limit. The partial sort orders just the part that is kept; the rest is not read
        // again.
        const auto kept = candidates.begin() + std::min<qsizetype>(limit, qsizetype(candidates.size()));
        std::partial_sort(candidates.begin(), kept, candidates.end(), before);
        QList<QYSearchConstraint>& constraints = options[group];
        constraints.reserve(kept - candidates.begin());
        for (auto it = candidates.begin(); it != kept; ++it)
            constraints.append(QYSearchConstraint(kind, it->record->displayName(),
                                                  it->record->ubiquitousName(), it->record->count()));
    }
    return options;
}

QList<QYSearchCompletionMenuItem>
QYSearchCompletionWindowController::rowsForCompletionOptions(const CompletionOptions& options,
                                                             double* requiredWidth) {
    // Two folders and one tag give title, filter, filter, separator, title, filter. This puts a
    // title in row 0 and a filter in row 1, where the table's moves begin.
    QList<QYSearchCompletionMenuItem> rows;
    double widest = 0;
    const QFontMetricsF titleMetrics(QYSearchCompletionTableCellView::titleAttributes());
    const QFontMetricsF countMetrics(QYSearchCompletionTableCellView::countAttributes());
    for (int group = 0; group < GroupCount; ++group) {
        if (options[group].isEmpty())
            continue;
        rows.append(QYSearchCompletionMenuItem::groupItemWithTitle(QYLocalizedString(GroupKeys[group])));
        for (const QYSearchConstraint& constraint : options[group]) {
            rows.append(QYSearchCompletionMenuItem::itemWithSearchConstraint(constraint));
            // The extra 24 matches the delegate's layout: 8 at the left, 8 between title and
            // count, 8 at the right. A title 120 wide with a count 20 wide needs 164.
            const double width = titleMetrics.horizontalAdvance(constraint.constraintDisplayValue()) +
                                 countMetrics.horizontalAdvance(constraint.constraintCountDisplayValue()) +
                                 QYSearchCompletionTableCellView::extraSpacingRequired();
            widest = std::max(widest, width);
        }
        rows.append(QYSearchCompletionMenuItem::seperatorItem());
    }
    // Each group adds a separator after itself, so the last one is taken off. The list then ends
    // in a filter, which the table's moves to the last row need.
    if (!rows.isEmpty() && rows.last().isSeperatorItem())
        rows.removeLast();
    // The message goes in as a group title, so it cannot be highlighted or picked. It is not
    // measured, and the width falls back to the minimum.
    if (rows.isEmpty())
        rows.append(QYSearchCompletionMenuItem::groupItemWithTitle(QYLocalizedString("No filter result")));
    if (requiredWidth)
        *requiredWidth = widest;
    return rows;
}

double
QYSearchCompletionWindowController::processCompletionOptionsDictionary(const CompletionOptions& options) {
    double width = 0;
    // Besides returning the width this replaces the stored rows, which intrinsicWindowHeight() and
    // the model read next.
    m_completionMenuItems = rowsForCompletionOptions(options, &width);
    return width;
}

double QYSearchCompletionWindowController::intrinsicWindowHeight() const {
    // The heights must be the ones the delegate reports, or the list would scroll or leave a gap.
    // Two folders and one tag need five rows of 22 and a separator of 13, so 123 plus the padding.
    double height = WindowVerticalPadding;
    for (const QYSearchCompletionMenuItem& item : m_completionMenuItems)
        height += item.isSeperatorItem() ? QYSearchCompletionTableCellView::SeperatorRowHeight
                  : item.isGroupItem()   ? QYSearchCompletionTableCellView::GroupRowHeight
                                         : QYSearchCompletionTableCellView::ContentRowHeight;
    return height;
}

QRect QYSearchCompletionWindowController::windowFrame(const QPoint& anchor, const QRect& visibleArea,
                                                      int fieldWidth, double requiredWidth,
                                                      double intrinsicHeight) {
    // Screen y grows downwards here: the window hangs 6 points below the field's bottom edge.
    const double heightLimit = double(visibleArea.bottom() + 1) - anchor.y() - WindowOffset;
    const double widthLimit = double(visibleArea.right() + 1) - anchor.x();
    // A field 100 wide gives 200, one of 200 gives 230, and one of 400 gives 300.
    const double minimumWidth = std::clamp(double(fieldWidth) + 30, 200.0, 300.0);
    // Near the bottom of the screen the limit can shrink to nothing; one row stays visible and
    // the list scrolls.
    const double minimumHeight = WindowVerticalPadding + QYSearchCompletionTableCellView::ContentRowHeight;
    // The minimum is applied last, so it wins over the room left on the screen.
    const double height = std::max(std::min(intrinsicHeight, heightLimit), minimumHeight);
    double width = std::max(minimumWidth, requiredWidth + WindowHorizontalPadding);
    // Here the upper limits win over the minimum. The room at the right can be zero or negative,
    // so the width is raised to at least 1 below.
    width = std::min(width, std::min(600.0, widthLimit));
    return QRect(anchor.x(), anchor.y() + WindowOffset, std::max(1, int(std::lround(width))),
                 int(std::lround(height)));
}

void QYSearchCompletionWindowController::showWindowWithCompletionOptions(const CompletionOptions& options) {
    QYSearchView* field = m_managingSearchView;
    if (!field)
        return;
    // The window has no parent from which it could inherit the field's colours.
    m_window->setPalette(field->palette());
    // The field's bottom left corner in global coordinates, from which the window hangs.
    const QPoint anchor = field->mapToGlobal(QPoint(0, field->height()));
    QScreen* screen = field->screen() ? field->screen() : QGuiApplication::primaryScreen();
    const QRect visibleArea = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);

    // The order matters: this fills the row list, the height is summed from it, the model takes it
    // over, and the table then clears a highlight that belonged to the old rows.
    const double requiredWidth = processCompletionOptionsDictionary(options);
    const double height = intrinsicWindowHeight();
    m_model->setItems(m_completionMenuItems);
    m_tableView->reloadData();

    m_window->setGeometry(windowFrame(anchor, visibleArea, field->width(), requiredWidth, height));
    // A window already open just gets new rows and a new frame, with no second opening signal. A
    // hidden or fading one starts at the top, and open() ends a running fade.
    if (!m_window->isActive()) {
        m_tableView->scrollToTop();
        m_window->open();
    }
}

void QYSearchCompletionWindowController::closeWindow() {
    m_window->fadeOut();
}

bool QYSearchCompletionWindowController::isWindowActive() const {
    return m_window->isActive();
}

std::optional<QYSearchConstraint> QYSearchCompletionWindowController::highlightedConstraint() const {
    const int row = m_tableView->highlightedRowIndex();
    // Visibility is tested rather than activity, so a highlight still counts while the window
    // fades.
    if (!m_window->isVisible() || row < 0 || row >= m_completionMenuItems.size())
        return std::nullopt;
    return m_completionMenuItems[row].representedConstraint();
}

void QYSearchCompletionWindowController::tableViewSelectionDidChange(Qt::KeyboardModifiers modifiers) {
    // This is a copy, so the call below does not depend on the row list staying as it is.
    const std::optional<QYSearchConstraint> constraint = highlightedConstraint();
    if (constraint && m_managingSearchView)
        m_managingSearchView->insertSearchConstraintWithModifiers(*constraint, true, modifiers);
}
