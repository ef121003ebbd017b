#pragma once

#include "search/QYIndexResult.h"
#include "search/QYSearchConstraint.h"
#include "search/UI/QYSearchCompletionMenuItem.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class QYSearchCompletionBackgroundView;
class QYSearchCompletionTableView;
class QYSearchCompletionWindow;
class QYSearchView;
class CompletionListModel;

// The filters that can be added to a search field: the folders, tags and languages that hold
// snippets, with their counts from the count index, under the titles "Folder", "Tags" and
// "Languages". Shows them in the completion window below the field, narrowed to the word being
// typed, and turns a clicked row into a token of the field.
class QYSearchCompletionWindowController : public QObject {
    Q_OBJECT
public:
    // The groups in display order.
    enum Group { Folder = 0, Tags = 1, Languages = 2 };
    static constexpr int GroupCount = 3;
    // The candidates of each group, in display order; an empty group has no candidates.
    using CompletionOptions = std::array<QList<QYSearchConstraint>, GroupCount>;
    // The three count tables (folders, tags, languages); a table not built yet is nullopt.
    using IndexTables = std::array<std::optional<QYIndexTable>, GroupCount>;

    static constexpr int EmptyKeywordLimit = 8;
    static constexpr int KeywordLimit = 100;
    static constexpr int WindowVerticalPadding = 10;
    static constexpr int WindowHorizontalPadding = 20;
    static constexpr int WindowOffset = 6;

    explicit QYSearchCompletionWindowController(QYSearchView* managingSearchView);
    ~QYSearchCompletionWindowController() override;

    QYSearchView* managingSearchView() const { return m_managingSearchView; }
    QYSearchCompletionTableView* tableView() const { return m_tableView; }
    QYSearchCompletionWindow* window() const { return m_window; }
    QList<QYSearchCompletionMenuItem> completionMenuItems() const { return m_completionMenuItems; }

    // Where the counts come from; the shared count index unless a test sets another source.
    void setIndexTablesProvider(std::function<IndexTables()> provider) {
        m_indexTables = std::move(provider);
    }
    static IndexTables sharedIndexTables();

    void showSearchCompletionWindowWithKeyword(const QString& keyword);
    CompletionOptions availableSearchConstraintsForKeyword(const QString& keyword) const;
    // The candidates: at most 8 per group for the empty keyword, else at most 100 whose names
    // contain the keyword (ignoring case); no filter already `used` and none without snippets; an
    // exact match first, then by count.
    static CompletionOptions availableSearchConstraints(const QString& keyword,
                                                        const QList<QYSearchConstraint>& used,
                                                        const IndexTables& tables);
    void showWindowWithCompletionOptions(const CompletionOptions& options);
    // Replaces the rows by the options flattened; answers the width the widest filter needs.
    double processCompletionOptionsDictionary(const CompletionOptions& options);
    static QList<QYSearchCompletionMenuItem> rowsForCompletionOptions(const CompletionOptions& options,
                                                                      double* requiredWidth);
    // 10 plus the height of every row.
    double intrinsicWindowHeight() const;

    // The window's frame for a field whose bottom-left corner is `anchor` (screen coordinates)
    // and whose area is `fieldWidth` wide, on a screen whose visible area is `visibleArea`. At
    // least one row stays visible however close the field is to the bottom of the screen.
    static QRect windowFrame(const QPoint& anchor, const QRect& visibleArea, int fieldWidth,
                             double requiredWidth, double intrinsicHeight);

    void closeWindow();
    bool isWindowActive() const;
    // The filter of the highlighted row, while the window is shown.
    std::optional<QYSearchConstraint> highlightedConstraint() const;

    // A click picked a row.
    void tableViewSelectionDidChange(Qt::KeyboardModifiers modifiers);

private:
    QPointer<QYSearchView> m_managingSearchView;
    QYSearchCompletionWindow* m_window;
    QYSearchCompletionBackgroundView* m_backgroundView;
    QYSearchCompletionTableView* m_tableView;
    CompletionListModel* m_model;
    QList<QYSearchCompletionMenuItem> m_completionMenuItems;
    std::function<IndexTables()> m_indexTables;
};
