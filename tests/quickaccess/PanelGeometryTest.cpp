// Where the panel goes and how its outline is drawn (Qt's coordinates: y grows downwards).
#include "quickaccess/QYMenubarManager.h"
#include "quickaccess/QYMenubarPanelController.h"
#include "quickaccess/QYMenubarPanelView.h"

#include <gtest/gtest.h>

using Placement = QYMenubarPanelController::Placement;

TEST(PanelGeometry, SizeIsThePreferredSizeClampedToSmallScreens) {
    const struct {
        QSize preferred;
        QRect available;
        QSize expected;
    } cases[] = {
        {{350, 600}, {0, 25, 1440, 875}, {350, 600}},
        {{350, 600}, {0, 25, 354, 604}, {349, 599}}, // less than 355 × 605: 5 points kept free
        {{350, 600}, {0, 0, 355, 605}, {350, 600}},
        {{800, 300}, {0, 0, 640, 480}, {635, 300}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QYMenubarPanelController::constrainedSize(c.preferred, c.available), c.expected);
}

TEST(PanelGeometry, PanelHangsUnderTheItemAndKeepsFivePointsFromTheRightEdge) {
    const QRect screen(0, 0, 1440, 900);
    const QRect topBar(0, 25, 1440, 875);
    const struct {
        const char* what;
        QRect item;
        QRect screen;
        QRect available;
        Placement expected;
    } cases[] = {
        // Centred under the item: x = m − w/2, top at the item's bottom; arrow in the middle.
        {"middle", {700, 0, 24, 25}, screen, topBar, {{537, 25, 350, 600}, 175, false}},
        // Near the right edge: moved left to 5 points from the edge; the arrow still at m − x.
        {"right edge", {1400, 0, 24, 25}, screen, topBar, {{1085, 25, 350, 600}, 327, false}},
        // A second screen to the right.
        {"second screen", {2000, 0, 20, 20}, {1440, 0, 1920, 1080}, {1440, 20, 1920, 1060}, {{1835, 20, 350, 600}, 175, false}},
        // At the left edge: kept inside the available area; the arrow stays on the window.
        {"left edge", {0, 0, 10, 25}, screen, topBar, {{0, 25, 350, 600}, 15, false}},
        // A tray at the bottom: the panel opens above it, the arrow on its lower edge.
        {"bottom tray", {1300, 870, 24, 30}, screen, {0, 0, 1440, 870}, {{1085, 270, 350, 600}, 227, true}},
        // An item under a top panel whose bottom is lower than the item: never over the panel.
        {"under a panel", {700, 0, 24, 20}, screen, {0, 40, 1440, 860}, {{537, 40, 350, 600}, 175, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Placement placement =
            QYMenubarPanelController::placement(c.item, c.screen, c.available, QSize(350, 600));
        EXPECT_EQ(placement.frame, c.expected.frame);
        EXPECT_DOUBLE_EQ(placement.arrowPosition, c.expected.arrowPosition);
        EXPECT_EQ(placement.arrowAtBottom, c.expected.arrowAtBottom);
        EXPECT_TRUE(c.available.contains(placement.frame));
    }
}

TEST(PanelGeometry, StatusItemScreenContainsTheItemsMiddleStrictly) {
    const QList<QRect> screens{{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
    EXPECT_EQ(QYMenubarManager::screenIndexContaining({700, 10}, screens), 0);
    EXPECT_EQ(QYMenubarManager::screenIndexContaining({2000, 10}, screens), 1);
    // On the shared edge, or on no screen at all: none (the caller takes the primary screen).
    EXPECT_EQ(QYMenubarManager::screenIndexContaining({1440, 10}, screens), std::nullopt);
    EXPECT_EQ(QYMenubarManager::screenIndexContaining({-50, 10}, screens), std::nullopt);

    const QRect primary(0, 0, 1440, 900);
    EXPECT_EQ(QYMenubarManager::statusItemRectFrom({1200, 0, 22, 22}, QPoint(5, 5), primary), QRect(1200, 0, 22, 22));
    EXPECT_EQ(QYMenubarManager::statusItemRectFrom({}, QPoint(640, 12), primary), QRect(640, 12, 1, 1));
    EXPECT_EQ(QYMenubarManager::statusItemRectFrom({}, std::nullopt, primary), QRect(1439, 0, 1, 1));
}

namespace {

QList<QPointF> points(const QPainterPath& path) {
    QList<QPointF> result;
    for (int index = 0; index < path.elementCount(); ++index)
        result.append(QPointF(path.elementAt(index)));
    return result;
}

} // namespace

TEST(PanelGeometry, OutlineFollowsTheArrowAndInsetsOneDevicePixel) {
    const struct {
        double arrow;
        double ratio;
    } cases[] = {{175, 1}, {60, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        const QRectF rect(0, 0, 350, 600);
        const auto [full, band] = QYMenubarPanelView::calculatePaths(rect, c.arrow, c.ratio);
        const double p = 1 / c.ratio;
        const double T = p + 5, Tb = T + 8, L = p, R = 350 - p, B = 600 - p;
        const double a = c.arrow;
        const QList<QPointF> expected{
            {a, T}, {a + 7, T}, {a + 8, Tb}, {a + 15, Tb},            // tip, curve to the body
            {R - 14, Tb}, {R, Tb}, {R, Tb}, {R, Tb + 14},              // top right corner
            {R, B - 14}, {R, B}, {R, B}, {R - 14, B},                   // bottom right
            {L + 14, B}, {L, B}, {L, B}, {L, B - 14},                   // bottom left
            {L, Tb + 14}, {L, Tb}, {L, Tb}, {L + 14, Tb},               // top left
            {a - 15, Tb}, {a - 8, Tb}, {a - 7, T}, {a, T},              // back to the tip
        };
        const QList<QPointF> actual = points(full);
        ASSERT_EQ(actual.size(), expected.size());
        for (qsizetype index = 0; index < expected.size(); ++index) {
            EXPECT_NEAR(actual[index].x(), expected[index].x(), 1e-9) << index;
            EXPECT_NEAR(actual[index].y(), expected[index].y(), 1e-9) << index;
        }
        const QList<QPointF> bandPoints = points(band);
        EXPECT_EQ(bandPoints.first(), QPointF(L, B - 28));
        EXPECT_EQ(bandPoints.at(bandPoints.size() - 2), QPointF(R, B - 28));
    }

    // Mirrored for a tray at the bottom: the tip is at the bottom, the band above the arrow.
    const auto [full, band] = QYMenubarPanelView::calculatePaths(QRectF(0, 0, 350, 600), 200, 1, true);
    EXPECT_EQ(points(full).first(), QPointF(200, 599 - 5));
    EXPECT_NEAR(full.boundingRect().top(), 1, 1e-9);
    EXPECT_NEAR(band.boundingRect().bottom(), 599 - 13, 1e-9);
}

TEST(PanelGeometry, BodyPathIsKeptUntilTheArrowMoves) {
    QYMenubarPanelView view;
    view.resize(350, 600);
    view.setArrowPosition(100);
    view.grab();
    EXPECT_TRUE(view.hasBodyPath());
    view.setArrowPosition(100);
    EXPECT_TRUE(view.hasBodyPath());
    view.setArrowPosition(120);
    EXPECT_FALSE(view.hasBodyPath());
}
