// The shared helpers of the lists and views: row differences, paging, neighbouring rows, the
// selection shape, layout constraints and symbol images.
#include "QuilleryKit/UI/Categories/DrawingQuillery.h"
#include "QuilleryKit/UI/Categories/OutlineViewQuillery.h"
#include "QuilleryKit/UI/Categories/ScrollViewQuillery.h"
#include "QuilleryKit/UI/Categories/TableViewQuillery.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "browser/QYContentListTableCellView.h"
#include "browser/QYContentListTableRowView.h"
#include "browser/QYPopupAlertWindowController.h"
#include "platform/appkit/LayoutConstraint.h"
#include "tests/common/TestSupport.h"

#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <numeric>
#include <random>

#include <gtest/gtest.h>

using namespace TableViewQuillery;

TEST(TableViewQuilleryTest, RowDifferenceRemovesAndInsertsOnlyWhatChanged) {
    int a, b, c, d, e;
    auto list = [](std::initializer_list<const void*> items) { return QList<const void*>(items); };
    struct Case {
        const char* name;
        QList<const void*> from, to;
        QList<int> removals, insertions;
    } cases[] = {
        {"unchanged", list({&a, &b, &c}), list({&a, &b, &c}), {}, {}},
        {"one removed, one added", list({&a, &b, &c}), list({&a, &c, &d}), {1}, {2}},
        {"from nothing", list({}), list({&a, &b}), {}, {0, 1}},
        {"to nothing", list({&a, &b}), list({}), {0, 1}, {}},
        {"a row moved up", list({&a, &b, &c, &d}), list({&d, &a, &b, &c}), {3}, {0}},
        {"swapped", list({&a, &b}), list({&b, &a}), {1}, {0}},
        {"mixed", list({&a, &b, &c, &d}), list({&e, &c, &a, &d}), {1, 2}, {0, 1}},
    };
    for (const Case& c : cases) {
        const RowDifference difference = rowDifference(c.from, c.to);
        EXPECT_EQ(difference.removals, c.removals) << c.name;
        EXPECT_EQ(difference.insertions, c.insertions) << c.name;
    }
}

namespace {

// The difference of whole lists, written plainly: each element at its last old row and its first
// new row, the longest run of old rows in order kept (patience sorting).
RowDifference plainRowDifference(const QList<const void*>& from, const QList<const void*>& to) {
    QHash<const void*, int> oldRow;
    for (int i = 0; i < from.size(); ++i)
        oldRow.insert(from[i], i);
    std::vector<std::pair<int, int>> common;
    std::vector<char> matched(from.size(), 0);
    for (int i = 0; i < to.size(); ++i)
        if (oldRow.contains(to[i]) && !matched[oldRow[to[i]]]) {
            matched[oldRow[to[i]]] = 1;
            common.emplace_back(i, oldRow[to[i]]);
        }
    std::vector<int> tails, previous(common.size(), -1);
    for (int k = 0; k < int(common.size()); ++k) {
        auto pos = std::lower_bound(tails.begin(), tails.end(), common[k].second,
                                    [&](int t, int value) { return common[t].second < value; });
        if (pos != tails.begin())
            previous[k] = *(pos - 1);
        if (pos == tails.end())
            tails.push_back(k);
        else
            *pos = k;
    }
    std::vector<char> keptOld(from.size(), 0), keptNew(to.size(), 0);
    for (int k = tails.empty() ? -1 : tails.back(); k >= 0; k = previous[k]) {
        keptOld[common[k].second] = 1;
        keptNew[common[k].first] = 1;
    }
    RowDifference difference;
    for (int i = 0; i < from.size(); ++i)
        if (!keptOld[i])
            difference.removals.append(i);
    for (int i = 0; i < to.size(); ++i)
        if (!keptNew[i])
            difference.insertions.append(i);
    return difference;
}

} // namespace

// Lists that share their beginning and end are compared between them only; that must give what
// comparing the whole lists gives, also when either list holds an element twice (in the shared
// ends, between them, or both).
TEST(TableViewQuilleryTest, RowDifferenceOfListsWithSharedEndsIsThatOfTheWholeLists) {
    std::vector<int> pool(60);
    std::mt19937 random(5);
    const auto element = [&](int i) -> const void* { return &pool[size_t(i)]; };
    for (int round = 0; round < 4000; ++round) {
        const bool twice = round % 2 == 1; // drawn from few elements: some are held twice
        const int distinct = twice ? 12 : 60;
        QList<const void*> from;
        if (twice) {
            for (int i = int(random() % 14); i > 0; --i)
                from.append(element(int(random() % distinct)));
        } else {
            std::vector<int> order(60);
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), random);
            for (int i = int(random() % 14); i > 0; --i)
                from.append(element(order[size_t(i)]));
        }
        QList<const void*> to = from;
        // A few edits between shared ends: removals, insertions (new or listed elsewhere), moves.
        for (int edits = int(random() % 4); edits > 0; --edits) {
            const int kind = int(random() % 3);
            if (kind == 0 && !to.isEmpty())
                to.remove(int(random() % to.size()));
            else if (kind == 1)
                to.insert(int(random() % (to.size() + 1)), element(int(random() % distinct)));
            else if (to.size() > 1)
                to.move(int(random() % to.size()), int(random() % to.size()));
        }
        const RowDifference expected = plainRowDifference(from, to);
        const RowDifference difference = rowDifference(from, to);
        ASSERT_EQ(difference.removals, expected.removals) << "round " << round;
        ASSERT_EQ(difference.insertions, expected.insertions) << "round " << round;
    }
    // Long lists: one row moved, unchanged.
    QList<const void*> from;
    for (int i = 0; i < 60; ++i)
        from.append(element(i));
    QList<const void*> to = from;
    to.move(40, 3);
    EXPECT_EQ(rowDifference(from, to).removals, QList<int>{40});
    EXPECT_EQ(rowDifference(from, to).insertions, QList<int>{3});
    EXPECT_TRUE(rowDifference(from, from).isEmpty());
    QList<const void*> held = from;
    held.append(from.first()); // the same lists, one element twice: not "unchanged"
    EXPECT_EQ(rowDifference(held, held).removals, plainRowDifference(held, held).removals);
    EXPECT_FALSE(rowDifference(held, held).isEmpty());
}

TEST(TableViewQuilleryTest, PagingAndNeighbouringRows) {
    // 100 rows of 20 under a visible height of 210: a page is 10 rows.
    EXPECT_EQ(pageTargetRow(5, 10, 100, false), 15);
    EXPECT_EQ(pageTargetRow(95, 10, 100, false), 99);
    EXPECT_EQ(pageTargetRow(99, 10, 100, false), -1);
    EXPECT_EQ(pageTargetRow(3, 10, 100, true), 0);
    EXPECT_EQ(pageTargetRow(0, 10, 100, true), -1);
    EXPECT_EQ(pageTargetRow(-1, 10, 100, true), -1);
    EXPECT_EQ(pageTargetRow(5, 0, 100, true), -1);
    EXPECT_EQ(pageTargetRow(0, 10, 0, false), -1);

    EXPECT_EQ(adjacentSelectableRow(2, 5), 3);
    EXPECT_EQ(adjacentSelectableRow(4, 5), 3);
    EXPECT_EQ(adjacentSelectableRow(1, 5, [](int r) { return r == 2 || r == 3 || r == 4; }), 0);
    EXPECT_EQ(adjacentSelectableRow(0, 1), -1);
    EXPECT_EQ(adjacentSelectableRow(7, 5), -1);
}

TEST(TableViewQuilleryTest, SelectedRowsMergeIntoOneRoundedBlock) {
    const QRectF row(0, 20, 200, 20);
    // Alone: rounded at the top and the bottom, inset 10 on each side.
    const QPainterPath alone =
        selectionPath(row, standardSelectionInset, standardSelectionRadius, false, false);
    EXPECT_EQ(alone.boundingRect(), QRectF(10, 20, 180, 20));
    EXPECT_FALSE(alone.contains(QPointF(10.5, 20.5)));
    // In the middle of a run: square corners.
    const QPainterPath middle =
        selectionPath(row, standardSelectionInset, standardSelectionRadius, true, true);
    EXPECT_TRUE(middle.contains(QPointF(10.5, 20.5)));
    EXPECT_TRUE(middle.contains(QPointF(189.5, 39.5)));
    // Top of a run: rounded top, square bottom.
    const QPainterPath top = selectionPath(row, standardSelectionInset, standardSelectionRadius, false, true);
    EXPECT_FALSE(top.contains(QPointF(10.5, 20.5)));
    EXPECT_TRUE(top.contains(QPointF(10.5, 39.5)));
    EXPECT_EQ(DrawingQuillery::roundedRectPath(row, 0, true, true).elementCount(), 5);
    // The separator of a row lies on its last point, 18 short of each side.
    EXPECT_EQ(QYContentListTableRowView::separatorRect(row), QRectF(18, 39, 164, 1));
}

TEST(LayoutConstraintTest, PinsViewsAndFollowsChangedConstants) {
    using namespace platform::AutoLayout;
    QWidget owner;
    owner.resize(300, 200);
    auto* child = new QWidget(&owner);
    auto* sibling = new QWidget(&owner);
    const QList<platform::LayoutConstraint*> pins = constrainToSuperview(child, 10, 20, 30, 8);
    ASSERT_EQ(pins.size(), 4);
    auto* height = constrainHeight(sibling, 40);
    constrainLeftToSuperview(sibling, 0);
    constrainWidth(sibling, 50);
    constrainCenterYToSuperview(sibling, 10);
    platform::ConstraintLayout::of(&owner)->layout();
    EXPECT_EQ(child->geometry(), QRect(20, 10, 300 - 20 - 8, 200 - 10 - 30));
    // The superview's centre Y is the view's plus the offset.
    EXPECT_EQ(sibling->geometry(), QRect(0, 100 - 10 - 20, 50, 40));
    height->setConstant(64);
    EXPECT_EQ(sibling->height(), 64);
    EXPECT_EQ(commonSuperview(child, sibling), &owner);
    EXPECT_EQ(commonSuperview(&owner, child), &owner);
    QWidget elsewhere;
    EXPECT_EQ(commonSuperview(child, &elsewhere), nullptr);
    EXPECT_EQ(constrainTopToSuperview(&elsewhere, 4), nullptr); // no superview, nothing made

    // Mirroring: a left edge 20 from the left becomes a right edge 20 from the right.
    flipHorizontalConstraints(&owner);
    platform::ConstraintLayout::of(&owner)->layout();
    EXPECT_EQ(child->geometry().left(), 8);
    EXPECT_EQ(child->geometry().right(), 300 - 20 - 1);
    EXPECT_EQ(sibling->geometry().right(), 299);
}

TEST(LayoutConstraintTest, SizesFromOtherViewsAndCentring) {
    using namespace platform::AutoLayout;
    QWidget owner;
    owner.resize(400, 200);
    auto* a = new QWidget(&owner);
    auto* b = new QWidget(&owner);
    auto* c = new QWidget(&owner);
    // a: half the width plus 10, a quarter of the height, in the top left corner.
    constrainLeftToSuperview(a);
    constrainTopToSuperview(a);
    ASSERT_NE(constrainWidthEqualToSuperview(a, 0.5, 10), nullptr);
    ASSERT_NE(constrainHeightEqualToSuperview(a, 0.25), nullptr);
    // b: a's size, centred in the owner.
    EXPECT_EQ(constrainSizeEqualToView(b, a).size(), 2);
    EXPECT_EQ(constrainCenterToSuperview(b).size(), 2);
    // c: exactly on top of b.
    const QList<platform::LayoutConstraint*> onB = constrainToView(c, b);
    ASSERT_EQ(onB.size(), 4);
    EXPECT_EQ(onB[0]->firstAttribute(), platform::LayoutConstraint::Attribute::Top);
    EXPECT_EQ(onB[3]->firstAttribute(), platform::LayoutConstraint::Attribute::Right);
    EXPECT_EQ(onB[0]->owner(), &owner);
    platform::ConstraintLayout::of(&owner)->layout();
    EXPECT_EQ(a->geometry(), QRect(0, 0, 210, 50));
    EXPECT_EQ(b->geometry(), QRect(95, 75, 210, 50));
    EXPECT_EQ(c->geometry(), b->geometry());

    // A view's own aspect ratio sits on the view: 2 wide for 1 high.
    auto* d = new QWidget(&owner);
    constrainTopToSuperview(d, 20);
    constrainBottomToSuperview(d, 20);
    constrainLeftToSuperview(d);
    platform::LayoutConstraint* ratio = constrainAspectRatio(d, 2);
    ASSERT_NE(ratio, nullptr);
    EXPECT_EQ(ratio->owner(), d);
    EXPECT_EQ(ratio->multiplier(), 2);
    // e follows d's width and centre X and sits on d's baseline.
    auto* e = new QWidget(&owner);
    constrainWidthEqualToView(e, d);
    constrainHeight(e, 10);
    constrainCenterXToView(e, d, 5);
    constrainBaselineEqualToView(e, d);
    platform::ConstraintLayout::of(&owner)->layout();
    EXPECT_EQ(d->geometry(), QRect(0, 20, 320, 160));
    EXPECT_EQ(e->geometry(), QRect(5, 170, 320, 10));
    QWidget elsewhere;
    EXPECT_EQ(constrainCenterXToView(e, &elsewhere), nullptr);
}

TEST(LayoutConstraintTest, DistributingARowAndFindingViews) {
    using namespace platform::AutoLayout;
    using Attribute = platform::LayoutConstraint::Attribute;
    QWidget owner;
    owner.resize(300, 40);
    auto* only = new QWidget(&owner);
    const QList<platform::LayoutConstraint*> alone = distributeSubviews(&owner, {only}, 8);
    ASSERT_EQ(alone.size(), 4); // left, top, bottom, right
    platform::ConstraintLayout::of(&owner)->layout();
    EXPECT_EQ(only->geometry(), QRect(0, 0, 300, 40));

    // Two views: the second is placed after the first with the spacing, at the same width.
    QWidget row;
    auto* first = new QWidget(&row);
    auto* second = new QWidget(&row);
    const QList<platform::LayoutConstraint*> pair = distributeSubviews(&row, {first, second}, 8);
    ASSERT_EQ(pair.size(), 8);
    EXPECT_EQ(pair[0]->firstAttribute(), Attribute::Left);
    EXPECT_EQ(pair[3]->firstItem(), second); // second.left = first.right + 8
    EXPECT_EQ(pair[3]->firstAttribute(), Attribute::Left);
    EXPECT_EQ(pair[3]->secondItem(), first);
    EXPECT_EQ(pair[3]->constant(), 8);
    EXPECT_EQ(pair[4]->firstAttribute(), Attribute::Width);
    EXPECT_EQ(pair[4]->firstItem(), first);
    EXPECT_EQ(pair[4]->secondItem(), second);
    EXPECT_EQ(pair[7]->firstAttribute(), Attribute::Right);
    EXPECT_EQ(pair[7]->firstItem(), second);
    // A view from elsewhere: nothing answered, what was made for the views before it stays.
    QWidget other;
    auto* stranger = new QWidget(&other);
    auto* third = new QWidget(&row);
    const qsizetype before = platform::ConstraintLayout::of(&row)->constraints().size();
    EXPECT_TRUE(distributeSubviews(&row, {third, stranger}, 8).isEmpty());
    EXPECT_EQ(platform::ConstraintLayout::of(&row)->constraints().size(), before + 3);

    // Finding views up and down the tree, by kind (subclasses count) or by exact class name.
    QWidget top;
    auto* plain = new QWidget(&top);
    auto* label = new QLabel(&top); // a QFrame
    auto* frame = new QFrame(&top);
    auto* inner = new QWidget(label);
    EXPECT_EQ(nearestAncestorOfKindOfClass<QFrame>(inner), label);
    EXPECT_EQ(nearestAncestorOfKindOfClass<QLabel>(plain), nullptr);
    EXPECT_EQ(nearestAncestorOfKindOfClass<QWidget>(inner), label); // never the view itself
    EXPECT_EQ(firstSubviewOfClass<QFrame>(&top), label);
    EXPECT_EQ(firstSubviewOfClassNamed(&top, QStringLiteral("QFrame")), frame);
    EXPECT_EQ(firstSubviewOfClassNamed(&top, QStringLiteral("QLabel")), label);
    EXPECT_EQ(firstSubviewOfClassNamed(&top, QStringLiteral("qlabel")), nullptr);
}

TEST(ScrollViewQuilleryTest, ScrollingStaysInsideTheDocument) {
    using namespace ScrollViewQuillery;
    // A flipped document 1000 high under a visible height of 200.
    ScrollGeometry flipped;
    flipped.documentFrame = QRectF(0, 0, 300, 1000);
    flipped.contentSize = QSizeF(300, 200);
    EXPECT_EQ(scrollPointByX(flipped, 0, 1e6), QPointF(0, 800)); // stops at the bottom point
    EXPECT_EQ(scrollPointByX(flipped, 0, -50), QPointF(0, 0));
    EXPECT_EQ(scrollPointToY(flipped, 300), QPointF(0, 300));
    // Shorter than the visible area: the top wins.
    ScrollGeometry shorter = flipped;
    shorter.documentFrame = QRectF(0, 0, 300, 120);
    EXPECT_EQ(scrollPointByX(shorter, 0, 500), QPointF(0, 0));
    // A top inset of 20: the top is at -20.
    ScrollGeometry inset = flipped;
    inset.contentInsets = QMarginsF(0, 20, 0, 0);
    inset.scrollPoint = QPointF(0, -20);
    EXPECT_TRUE(isAtTop(inset));
    inset.scrollPoint = QPointF(0, -19);
    EXPECT_FALSE(isAtTop(inset));
    // Not flipped: y grows upwards, the top point is the highest, and a positive dy still goes
    // towards the document's bottom.
    ScrollGeometry unflipped = flipped;
    unflipped.flipped = false;
    unflipped.scrollPoint = QPointF(0, 800);
    EXPECT_EQ(topLeftScrollPoint(unflipped), QPointF(0, 800));
    EXPECT_EQ(bottomRightScrollPoint(unflipped), QPointF(0, 0));
    EXPECT_TRUE(isAtTop(unflipped));
    EXPECT_EQ(scrollPointByX(unflipped, 0, 100), QPointF(0, 700));
    EXPECT_EQ(scrollPointByX(unflipped, 0, -100), QPointF(0, 800));
    // Without a document nothing is anywhere.
    ScrollGeometry none;
    none.hasDocumentView = false;
    EXPECT_EQ(bottomRightScrollPoint(none), QPointF());

    // On a Qt scroll area: the document is the bars' range plus a page.
    QScrollArea area;
    area.resize(200, 200);
    auto* page = new QWidget;
    page->resize(100, 1000);
    area.setWidget(page);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.show();
    const int bottom = area.verticalScrollBar()->maximum();
    ASSERT_GT(bottom, 600);
    EXPECT_TRUE(isAtTop(&area));
    performScrollToY(&area, 5000);
    EXPECT_EQ(currentScrollPoint(&area), QPointF(0, bottom));
    EXPECT_EQ(bottomRightScrollPoint(&area).y(), bottom);
    performScrollPageUp(&area);
    EXPECT_EQ(currentScrollPoint(&area).y(), bottom - area.verticalScrollBar()->pageStep());
    performScrollByX(&area, 0, -1e6);
    EXPECT_TRUE(isAtTop(&area));
    performScrollByX(nullptr, 0, 10); // nothing without a scroll view
    EXPECT_EQ(currentScrollPoint(nullptr), QPointF());
}

TEST(OutlineViewQuilleryTest, RowsItemsAndTheirReloads) {
    using namespace OutlineViewQuillery;
    QStandardItemModel model;
    auto* a = new QStandardItem(QStringLiteral("A"));
    a->appendRow(new QStandardItem(QStringLiteral("a1")));
    a->appendRow(new QStandardItem(QStringLiteral("a2")));
    auto* b = new QStandardItem(QStringLiteral("B"));
    b->appendRow(new QStandardItem(QStringLiteral("b1")));
    model.appendRow(a);
    model.appendRow(b);
    QTreeView outline;
    outline.setModel(&model);
    outline.setSelectionMode(QAbstractItemView::ExtendedSelection);
    outline.expand(a->index()); // rows: A, a1, a2, B; b1 has none
    const QModelIndex b1 = b->child(0)->index();
    EXPECT_EQ(rowForItem(&outline, b1), -1);
    EXPECT_EQ(rowForItem(&outline, a->child(1)->index()), 2);
    EXPECT_EQ(itemsAtRowIndexes(&outline, {3, 9, 0, -1}), (QList<QModelIndex>{a->index(), b->index()}));

    selectItem(&outline, a->index(), false);
    selectItem(&outline, a->child(1)->index(), true);
    EXPECT_EQ(outline.selectionModel()->selectedRows().size(), 2);
    selectItem(&outline, b1, true); // no row: nothing changes
    EXPECT_EQ(outline.selectionModel()->selectedRows().size(), 2);
    selectItem(&outline, b->index(), false);
    EXPECT_EQ(outline.selectionModel()->selectedRows(), QModelIndexList{b->index()});

    // Reloading keeps the selected rows when asked.
    reloadItem(&outline, QModelIndex(), true, true);
    reloadItem(&outline, a->index(), true, true);
    EXPECT_EQ(outline.selectionModel()->selectedRows(), QModelIndexList{b->index()});

    // Columns past the outline's, or none: refused with a warning.
    EXPECT_FALSE(reloadDataForColumnIndexes(&outline, {0, 3}, a->index(), true));
    EXPECT_FALSE(reloadDataForColumnIndexes(&outline, {}, QModelIndex(), true));
    EXPECT_TRUE(reloadDataForColumnIndexes(&outline, {0}, a->index(), true));
}

TEST(TableViewQuilleryTest, OnlyExistingCellWidgetsAreEnumerated) {
    QStandardItemModel model(3, 2);
    QTableView table;
    table.setModel(&model);
    auto* cell = new QLabel(QStringLiteral("cell"));
    table.setIndexWidget(model.index(1, 0), cell);
    table.setIndexWidget(model.index(2, 1), new QLabel(QStringLiteral("other column")));
    QList<QPair<QWidget*, int>> seen;
    enumerateCellViewsWith(&table, [&](QWidget* view, int row) { seen.append({view, row}); });
    EXPECT_EQ(seen, (QList<QPair<QWidget*, int>>{{cell, 1}}));
}

TEST(SymbolImageTest, NamesAreKeysOfTheBundledMap) {
    for (const char* name : {"tray.2", "folder", "doc.on.doc", "tag", "gearshape", "paperclip", "pin.fill",
                             "link", "GitHub_Mark", "AppMenubar"})
        EXPECT_TRUE(SymbolImage::hasSymbol(name)) << name;
    EXPECT_FALSE(SymbolImage::hasSymbol("../resources/SymbolNames.json"));
    EXPECT_TRUE(SymbolImage::pixmap("nothing", 16, Qt::black).isNull());
    const QImage image = SymbolImage::pixmap("folder", 32, QColor(255, 0, 0)).toImage();
    ASSERT_EQ(image.size(), QSize(32, 32));
    // Drawn in the colour asked for: some pixel is opaque red, none another hue.
    bool red = false;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 255) {
                red = true;
                EXPECT_EQ(pixel.rgb(), QColor(255, 0, 0).rgb());
            }
        }
    EXPECT_TRUE(red);
}

TEST(ListCellTest, TheBadgeAndThePinFollowTheSnippet) {
    auto part = std::make_shared<QYSnippetPart>(QStringLiteral("F"), QStringLiteral("P"));
    auto snippet = std::make_shared<QYSnippet>(
        QStringLiteral("T"), QStringLiteral("S"), QString(), QStringList(), QStringLiteral("gist"),
        QStringLiteral("octocat"), QString(), QList<QYSnippetPart::Ptr>{part}, true,
        QDateTime::currentDateTime(), QDateTime::currentDateTime());
    QYContentListTableCellView::Content regular =
        QYContentListTableCellView::contentForSnippet(*snippet, false);
    EXPECT_EQ(regular.badgeSymbol, QStringLiteral("GitHub_Mark"));
    EXPECT_EQ(regular.badgeToolTip, QStringLiteral("Gist owned by octocat"));
    EXPECT_EQ(regular.titleLeadingSpace, 16);
    EXPECT_EQ(regular.titleTrailingSpace, 20);
    EXPECT_EQ(QYContentListTableCellView::contentForSnippet(*snippet, true).titleLeadingSpace, 20);
    snippet->setPinned(false);
    snippet->setGistIdentifier(QString());
    snippet->setGithubUsername(QString());
    const QYContentListTableCellView::Content plain =
        QYContentListTableCellView::contentForSnippet(*snippet, true);
    EXPECT_EQ(plain.titleLeadingSpace, 4);
    EXPECT_TRUE(plain.badgeSymbol.isEmpty());
    EXPECT_EQ(plain.titleTrailingSpace, 0);
}

TEST(ListCellTest, ATitleWithLineBreaksIsShownOnOneLine) {
    auto snippet = std::make_shared<QYSnippet>(
        QStringLiteral("first\nsecond\r\nthird\rfourth"), QStringLiteral("S"), QString(), QStringList(), QString(),
        QString(), QString(), QList<QYSnippetPart::Ptr>{}, false, QDateTime::currentDateTime(),
        QDateTime::currentDateTime());
    EXPECT_EQ(QYContentListTableCellView::contentForSnippet(*snippet, false).title,
              QStringLiteral("first second third fourth"));
    EXPECT_EQ(QYContentListTableCellView::contentForSnippet(*snippet, true).title,
              QStringLiteral("first second third fourth"));
}

TEST(PopupAlertTest, TheNoticeSitsCentredAt13PercentAndDropsRequestsWhileShowing) {
    EXPECT_EQ(QYPopupAlertWindowController::originOnScreen(QRect(0, 0, 1000, 1000), QSize(200, 200)),
              QPoint(400, 1000 - 130 - 200));
    EXPECT_EQ(QYPopupAlertWindowController::originOnScreen(QRect(1600, 0, 800, 600), QSize(200, 200)),
              QPoint(1900, 600 - 78 - 200));
    QYPopupAlertWindowController controller;
    controller.showWithTitle(QStringLiteral("Snippet Copied"));
    EXPECT_TRUE(controller.inProgress());
    ASSERT_TRUE(controller.window());
    EXPECT_TRUE(controller.window()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(controller.window()->windowFlags() & Qt::WindowStaysOnTopHint);
    controller.showWithTitle(QStringLiteral("Snippet Link Copied"), QStringLiteral("link"));
    EXPECT_EQ(controller.title(), QStringLiteral("Snippet Copied"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !controller.inProgress(); }));
    EXPECT_FALSE(controller.window()->isVisible());
}
