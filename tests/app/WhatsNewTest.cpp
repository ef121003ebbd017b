// The what's-new sheet, its rows and the confetti burst.
#include "QuilleryKit/AppShell/Version.h"
#include "app/AppDelegate.h"
#include "app/whatsnew/ConfettiGenerator.h"
#include "app/whatsnew/SystemColors.h"
#include "app/whatsnew/WhatsNewViewModel.h"
#include "app/whatsnew/WhatsNewWindowController.h"
#include "tests/common/TestSupport.h"

#include <QFile>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numbers>

namespace {

// Each call truncates and rewrites the same WhatsNew.json, so a path returned earlier reads the
// newest content. The QFile closes as it goes out of scope, which flushes the text to disk before
// the caller reads it; the directory must outlive the path's use.
QString writeFile(const QTemporaryDir& dir, const QByteArray& content) {
    const QString path = dir.filePath(QStringLiteral("WhatsNew.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    return path;
}

// Joins `count` entries titled T0, T1 and so on; a count of 0 gives "[]". The "extra" key stands
// for one the reader does not need: the five-feature cases still expect all their rows.
QByteArray features(int count) {
    QByteArray json = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            json += ",";
        json += R"({"imageName": "sparkles", "tintColor": "blue", "title": "T)" + QByteArray::number(i) +
                R"(", "details": "D", "extra": 1})";
    }
    return json + "]";
}

} // namespace

TEST(WhatsNew, RowsAndHeightFollowTheFileAndTheRatingChoice) {
    AppDelegate::initialize();
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray json;
        bool ratings;
        int rows;
    };
    // The rating row adds one to the five features, giving 6. The failing cases ask for ratings
    // too and still expect 0, so a file that cannot be read must not leave a lone rating row.
    const Case cases[] = {
        {"five features and the rating row", features(5), true, 6},
        {"five features", features(5), false, 5},
        {"a missing key fails the whole file", R"([{"imageName": "a", "title": "t"}])", true, 0},
        {"a wrong type fails the whole file", R"([{"imageName": 3, "title": "t", "details": "d"}])", true, 0},
        {"not JSON", "{oops", true, 0},
    };
    for (const Case& c : cases) {
        // Rewritten for each case, so the view model and the controller below both read this
        // case's content.
        const QString path = writeFile(dir, c.json);
        EXPECT_EQ(WhatsNewViewModel(c.ratings, path).rows.size(), c.rows) << c.name;
        WhatsNewWindowController controller;
        controller.setResourcePath(path);
        controller.setAccentColorProvider([] { return QColor(Qt::magenta); });
        controller.loadContent(c.ratings);
        // Each row takes 75, so six rows give 450 and a failed file gives a height of 0.
        EXPECT_EQ(controller.contentAreaHeight(), 75 * c.rows) << c.name;
        EXPECT_EQ(controller.tableView()->count(), c.rows) << c.name;
    }
    EXPECT_TRUE(WhatsNewViewModel(true, dir.filePath(QStringLiteral("missing.json"))).rows.isEmpty());

    // The shipped file reads, in order, with the rating row last.
    const WhatsNewViewModel shipped(true);
    // Stops the test here if the list is too short, since last() needs a list that is not empty.
    // Two rows mean at least one feature besides the rating row.
    ASSERT_GE(shipped.rows.size(), 2);
    EXPECT_TRUE(std::holds_alternative<WhatsNewViewModel::RateRow>(shipped.rows.last()));
    const QString path = writeFile(dir, features(5));
    WhatsNewWindowController controller;
    controller.setResourcePath(path);
    controller.loadContent(true);
    EXPECT_EQ(controller.contentAreaHeight(), 450);
}

TEST(WhatsNew, TintsAreExactNamesElseTheAccentColour) {
    // Magenta marks the fallback: a feature that comes out magenta took the accent colour instead
    // of one of its own.
    const auto accent = [] { return QColor(Qt::magenta); };
    struct Case {
        std::optional<QString> name;
        bool named;
    };
    // "Red" differs from a known name only by case, "crimson" is not among the names, and the last
    // case has no tint at all.
    const Case cases[] = {{QStringLiteral("red"), true}, {QStringLiteral("mint"), true},
                          {QStringLiteral("Red"), false}, {QStringLiteral("crimson"), false}, {std::nullopt, false}};
    for (const Case& c : cases) {
        WhatsNewFeature feature{QStringLiteral("sparkles"), c.name, QStringLiteral("t"), QStringLiteral("d")};
        const QColor color = feature.color(false, accent);
        EXPECT_EQ(color == QColor(Qt::magenta), !c.named) << c.name.value_or(QStringLiteral("none")).toStdString();
    }
    EXPECT_EQ(SystemColors::names().size(), 12);
    EXPECT_NE(*SystemColors::color(QStringLiteral("blue"), false), *SystemColors::color(QStringLiteral("blue"), true));
}

TEST(WhatsNew, TitleNamesTheReleaseOnlyForThatVersion) {
    EXPECT_EQ(WhatsNewWindowController::titleForVersions(Version(2, 2, 0), Version(2, 2, 0)),
              QStringLiteral("What’s New in Quillery 2.2"));
    // Only the last component differs, and that is enough to drop the number from the title.
    EXPECT_EQ(WhatsNewWindowController::titleForVersions(Version(2, 2, 1), Version(2, 2, 0)),
              QStringLiteral("What’s New in Quillery"));
}

TEST(WhatsNew, RatingBurstsOncePerWindowAndShowAllMarksTheLink) {
    AppDelegate::initialize();
    WhatsNewWindowController controller;
    controller.setAccentColorProvider([] { return QColor(Qt::magenta); });
    controller.loadContent(true);
    controller.show();
    controller.celebrate(QPointF(100, 200));
    EXPECT_TRUE(controller.didCelebrate());
    EXPECT_EQ(controller.celebrationView()->findChildren<ConfettiBurstView*>().size(), 1);
    // The count is of child views still alive, so it must stay at 1 here: a second celebration
    // adds no view to the first.
    controller.celebrate(QPointF(100, 200));
    EXPECT_EQ(controller.celebrationView()->findChildren<ConfettiBurstView*>().size(), 1);
    EXPECT_FALSE(controller.didOpenLink());
    controller.showAll();
    EXPECT_TRUE(controller.didOpenLink());
}

TEST(Confetti, EveryKindOnceInAStableShuffledOrder) {
    ConfettiGenerator generator;
    quint32 seed = 7;
    // A repeatable source: the seed is kept between calls and wraps at 32 bits. The low 8 bits are
    // dropped because they repeat quickly in such a generator. From 7 the seed becomes 3429651764,
    // shifted 13397077, so a bound of 42 would give 1. The bound must not be 0.
    generator.setRandomSource([&](quint32 bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    });
    const QList<Confetto> confetti = generator.confetti();
    ASSERT_EQ(confetti.size(), 42);
    QSet<QString> kinds;
    for (const Confetto& piece : confetti)
        kinds.insert(QStringLiteral("%1-%2-%3").arg(piece.color.name()).arg(int(piece.shape)).arg(int(piece.position)));
    // Equal colour, shape and position would collapse into one entry, so 42 entries prove that no
    // combination repeats.
    EXPECT_EQ(kinds.size(), 42);
    // The seed has moved on since the first call, so an equal list means the order was kept and
    // not drawn again.
    EXPECT_EQ(generator.confetti(), confetti);
    // Shuffled: not the nested-loop order.
    EXPECT_FALSE(confetti.first().color == generator.colors.first() &&
                 confetti.at(1).color == generator.colors.first() && confetti.at(2).color == generator.colors.first());

    QWidget host;
    host.resize(600, 500);
    // Stays 0 for the whole test, so the burst's time moves by the advanceTo calls and not by the
    // real clock.
    double now = 0;
    generator.setClock([&] { return now; });
    // 0.6 pi is 108 degrees, 18 past straight up, hence the lean to the left.
    ConfettiBurstView* burst = generator.makeBurstLayer(host.rect(), QPointF(300, 450), 0.6 * std::numbers::pi,
                                                        std::numbers::pi / 4, &host);
    ASSERT_EQ(burst->cells().size(), 42);
    for (const ConfettiCell& cell : burst->cells()) {
        // The 42 cells share 1800, about 42.86 each; the comparison is in float because the
        // quotient is not exact.
        EXPECT_FLOAT_EQ(float(cell.birthRate), 1800.0f / 42.0f);
        EXPECT_DOUBLE_EQ(cell.scale, cell.confetto.position == Confetto::Position::background ? 0.75 : 1.0);
        // The image keeps the full size of its shape even for background pieces, whose 0.75 is
        // applied through the scale.
        EXPECT_EQ(cell.image.size(), Confetto::sizeOfShape(cell.confetto.shape));
    }
    // The emitter sits 20 above the requested point, as y grows downwards.
    EXPECT_EQ(burst->emitterPosition(), QPointF(300, 430));
    // Births only during the burst: about 520 pieces in all.
    burst->advanceTo(0.5);
    EXPECT_NEAR(burst->bornCount(), 520, 45);
    // bornCount adds up births and does not fall when pieces are dropped, unlike pieceCount, so an
    // equal value at 1.0 means no births since 0.5.
    const int born = burst->bornCount();
    burst->advanceTo(1.0);
    EXPECT_EQ(burst->bornCount(), born);
    // Upwards and to the left at first, then everything falls out of the view and is dropped.
    EXPECT_GT(burst->pieceCount(), 0);
    burst->advanceTo(30);
    EXPECT_EQ(burst->pieceCount(), 0);

    // The rate starts doubled and has reached zero by 0.2, well before the count taken at 0.5.
    EXPECT_DOUBLE_EQ(ConfettiBurstView::birthRateMultiplier(0), 2.0);
    EXPECT_DOUBLE_EQ(ConfettiBurstView::birthRateMultiplier(0.2), 0.0);
    EXPECT_DOUBLE_EQ(ConfettiBurstView::velocityMultiplier(0), 1.0);
    EXPECT_DOUBLE_EQ(ConfettiBurstView::velocityMultiplier(3), 0.1);
}
