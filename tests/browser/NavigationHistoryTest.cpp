// The navigation history: the back/forward list and the controller that follows the snippet view.
#include "browser/BrowseHistoryController.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

struct Fragments {
    // Snippet i has one fragment "F<i>", except the snippet of "two" which has two.
    QYSnippetPart::Ptr add(const QString& name, int fragments = 1) {
        QList<QYSnippetPart::Ptr> parts;
        for (int i = 0; i < fragments; ++i)
            parts.append(std::make_shared<QYSnippetPart>(
                name + QString::number(i), name + QString::number(i), QYLanguage::plainTextLanguage(),
                QString(), QList<QYUserAttachment::Ptr>(), QString(), QDateTime(), QDateTime(), QString()));
        auto snippet = std::make_shared<QYSnippet>(name, name + QStringLiteral("-S"), QString(),
                                                   QStringList(), QString(), QString(), QString(), parts,
                                                   false, QDateTime(), QDateTime());
        snippets.append(snippet);
        return parts.first();
    }
    QYHistoryItem::Ptr item(const QYSnippetPart::Ptr& fragment) {
        for (const QYSnippet::Ptr& snippet : snippets)
            if (snippet->parts().contains(fragment))
                return std::make_shared<QYHistoryItem>(snippet, fragment);
        return nullptr;
    }
    QList<QYSnippet::Ptr> snippets;
};

QStringList titles(const QList<QYHistoryItem::Ptr>& items) {
    QStringList result;
    for (const QYHistoryItem::Ptr& item : items)
        result.append(item ? item->fragment()->title() : QStringLiteral("-"));
    return result;
}

} // namespace

TEST(BackForwardListTest, AddsStepsAndJumpsLikeABrowser) {
    Fragments f;
    const auto A = f.add("A"), B = f.add("B"), C = f.add("C"), D = f.add("D");
    {
        // A B C, back, back, D: the back stack holds A, D is current, B and C are gone.
        QYBackForwardList list(25);
        for (const auto& fragment : {A, B, C})
            list.addItem(f.item(fragment));
        list.goBack();
        list.goBack();
        list.addItem(f.item(D));
        EXPECT_EQ(titles(list.backStack()), QStringList{"A0"});
        EXPECT_EQ(list.currentItem()->fragment(), D);
        EXPECT_FALSE(list.canGoForward());
    }
    {
        // A B A: A is not listed twice.
        QYBackForwardList list(25);
        for (const auto& fragment : {A, B, A})
            list.addItem(f.item(fragment));
        EXPECT_EQ(titles(list.backStack()), QStringList{"B0"});
        EXPECT_EQ(list.currentItem()->fragment(), A);
        EXPECT_EQ(list.count(), 2);
    }
    {
        // Jumping moves the skipped items over, as single steps would; unknown items change nothing.
        QYBackForwardList list(25);
        for (const auto& fragment : {A, B, C, D})
            list.addItem(f.item(fragment));
        EXPECT_TRUE(list.gotoItem(f.item(A)));
        EXPECT_EQ(titles(list.forwardStack()), QStringList({"D0", "C0", "B0"}));
        EXPECT_EQ(list.itemAtIndex(1)->fragment(), B);
        EXPECT_EQ(titles(list.forwardListWithLimit(2)), QStringList({"C0", "B0"}));
        EXPECT_TRUE(list.gotoItem(f.item(C)));
        EXPECT_EQ(titles(list.backListWithLimit(-1)), QStringList({"B0", "A0"}));
        EXPECT_EQ(list.itemAtIndex(-2)->fragment(), A);
        const auto E = f.add("E");
        EXPECT_FALSE(list.gotoItem(f.item(E)));
        EXPECT_EQ(list.currentItem()->fragment(), C);
    }
}

TEST(BackForwardListTest, ThirtyFragmentsKeepTheTwentyFiveMostRecent) {
    Fragments f;
    QYBackForwardList list(25);
    for (int i = 0; i < 30; ++i)
        list.addItem(f.item(f.add(QStringLiteral("N%1_").arg(i, 2, 10, QLatin1Char('0')))));
    EXPECT_EQ(list.count(), 25);
    EXPECT_EQ(list.backListCount(), 24);
    EXPECT_EQ(list.backStack().first()->fragment()->title(), QStringLiteral("N05_0"));
    EXPECT_EQ(list.currentItem()->fragment()->title(), QStringLiteral("N29_0"));
}

TEST(BackForwardListTest, DeadItemsArePurgedByIdentityThoughTheyEqualNothing) {
    Fragments f;
    QYBackForwardList list(25);
    {
        Fragments gone;
        list.addItem(gone.item(gone.add("Gone")));
    } // the snippet and its fragment leave the library
    list.addItem(f.item(f.add("A")));
    ASSERT_EQ(list.backListCount(), 1);
    const QYHistoryItem::Ptr dead = list.backItem();
    ASSERT_TRUE(dead->isDead());
    EXPECT_FALSE(dead->isEqual(dead.get()));
    EXPECT_FALSE(list.containsItem(dead));
    list.removeItemsPassingTest([](const QYHistoryItem::Ptr& item) { return item->isDead(); });
    EXPECT_EQ(list.backListCount(), 0);
    EXPECT_EQ(list.currentItem()->fragment()->title(), QStringLiteral("A0"));
}

TEST(BrowseHistoryControllerTest, FollowsTheSnippetViewAndBuildsItsMenu) {
    Fragments f;
    const auto A = f.add("A"), B = f.add("Two", 2), C = f.add("C");
    BrowseHistoryController history;
    QStringList opened;
    history.setOpener([&](const QString& snippet, const QString& fragment) { opened.append(fragment); });
    qint64 stamp = 1;
    history.setEventStampProvider([&] { return stamp; });
    QMenu menu;
    menu.addAction("Back");
    menu.addAction("Forward");
    menu.addSeparator();
    history.addHistoryMenu(&menu);

    auto show = [&](const QYSnippetPart::Ptr& fragment) {
        const QYHistoryItem::Ptr item = fragment ? f.item(fragment) : nullptr;
        history.displayedFragmentDidChange(nullptr, fragment, item ? item->snippet() : nullptr);
    };
    show(A);
    show(A); // the same fragment twice adds nothing
    show(B);
    show(f.snippets[1]->parts()[1]); // the other fragment of "Two"
    show(nullptr);                   // several snippets selected: the current item goes back
    EXPECT_EQ(history.backForwardList().currentItem(), nullptr);
    EXPECT_EQ(history.backForwardList().backListCount(), 3);
    show(C);

    history.menuNeedsUpdate(&menu);
    QStringList items;
    for (QAction* action : menu.actions())
        items.append(action->isSeparator() ? QStringLiteral("|")
                                           : action->text() + (action->isChecked() ? "*" : ""));
    EXPECT_EQ(items, QStringList({"Back", "Forward", "|", "C*", "Two - Two1", "Two - Two0", "A", "|",
                                  "Clear History"}));

    history.goBack();
    EXPECT_EQ(opened, QStringList{"Two1"});
    // Going back beyond the oldest does nothing.
    history.goBack();
    history.goBack();
    history.goBack();
    EXPECT_EQ(opened.size(), 3);

    // A snippet that left the library disappears from the menu, purged once per user event.
    const qsizetype count = history.backForwardList().count();
    f.snippets.removeLast(); // C
    ++stamp;
    history.menuNeedsUpdate(&menu);
    EXPECT_EQ(history.backForwardList().count(), count - 1);
    for (QAction* action : menu.actions())
        EXPECT_NE(action->text(), QStringLiteral("C"));

    history.clearMenu();
    history.menuNeedsUpdate(&menu);
    EXPECT_EQ(menu.actions().size(), 5); // the head, a separator and "Clear History"
}
