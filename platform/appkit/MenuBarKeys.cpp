#include "platform/appkit/MenuBarKeys.h"

#include "platform/appkit/MenuCommandRouter.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSet>
#include <QShortcut>
#include <QTextEdit>

namespace platform {
namespace {

const char* const kPreferredMnemonicProperty = "_quilleryPreferredMnemonic";
const char* const kMnemonicsHookedProperty = "_quilleryMnemonicsHooked";

// Keys with Alt or Ctrl held are commands, never text: the text views of every window get such a
// key without its text, so that what they do with the key itself (move, select, delete a word) is
// kept and nothing is typed. Without this, Alt+letter types its letter in the toolkit's text views.
class TextChordGuard : public QObject {
public:
    explicit TextChordGuard(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) || !typesText(key->text()))
            return false;
        if (!qobject_cast<QLineEdit*>(watched) && !qobject_cast<QPlainTextEdit*>(watched) &&
            !qobject_cast<QTextEdit*>(watched))
            return false;
        QKeyEvent bare(QEvent::KeyPress, key->key(), key->modifiers(), key->nativeScanCode(),
                       key->nativeVirtualKey(), key->nativeModifiers(), QString(), key->isAutoRepeat(),
                       key->count(), key->device());
        QCoreApplication::sendEvent(watched, &bare);
        // Not taken: it goes on to the view's parents as any ignored key does.
        event->setAccepted(bare.isAccepted());
        return true;
    }

private:
    static bool typesText(const QString& text) {
        for (const QChar c : text)
            if (c.isPrint() || c.category() == QChar::Other_Format)
                return true;
        return false;
    }
};

void guardTextViews() {
    static QPointer<TextChordGuard> guard;
    if (guard || !qApp)
        return;
    guard = new TextChordGuard(qApp);
    qApp->installEventFilter(guard);
}

// The part of an item's text that is its title: a key shown after a tab is not.
qsizetype titleLength(const QString& text) {
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    return tab < 0 ? text.size() : tab;
}

QChar keyOf(QChar c) {
    return c.toUpper();
}

bool isWordStart(const QString& text, qsizetype at) {
    if (!text.at(at).isLetterOrNumber())
        return false;
    if (at == 0)
        return true;
    const QChar before = text.at(at - 1);
    // "What's" is one word.
    return !before.isLetterOrNumber() && before != QLatin1Char('\'') && before != QChar(0x2019);
}

// Where the mnemonic goes in a shown title, or -1: the preferred character, an initial, any letter.
qsizetype choosePosition(const QString& shown, QChar preferred, int pass, const QSet<QChar>& used) {
    const auto free = [&](qsizetype at) {
        return shown.at(at).isLetterOrNumber() && !used.contains(keyOf(shown.at(at)));
    };
    switch (pass) {
    case 0:
        if (preferred.isNull())
            return -1;
        for (qsizetype at = 0; at < shown.size(); ++at)
            if (keyOf(shown.at(at)) == keyOf(preferred) && free(at))
                return at;
        return -1;
    case 1:
        for (qsizetype at = 0; at < shown.size(); ++at)
            if (isWordStart(shown, at))
                return free(at) ? at : -1;
        return -1;
    case 2:
        for (qsizetype at = 0; at < shown.size(); ++at)
            if (isWordStart(shown, at) && free(at))
                return at;
        return -1;
    default:
        for (qsizetype at = 0; at < shown.size(); ++at)
            if (free(at))
                return at;
        return -1;
    }
}

void hookMenu(QMenu* menu) {
    if (!menu || menu->property(kMnemonicsHookedProperty).toBool())
        return;
    menu->setProperty(kMnemonicsHookedProperty, true);
    MenuBarKeys::assignMnemonics(menu->actions());
    // Connected after the menu's owner and the command router: their refresh and validation run
    // first and may add, hide and retitle items.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        MenuBarKeys::assignMnemonics(menu->actions());
        for (QAction* item : menu->actions())
            hookMenu(item->menu());
    });
    for (QAction* item : menu->actions())
        hookMenu(item->menu());
}

} // namespace

QString MenuBarKeys::literalMenuText(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

QString MenuBarKeys::shownMenuText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text.at(at) == QLatin1Char('&') && at + 1 < text.size()) {
            ++at; // "&&" is one ampersand; "&x" is x marked
        }
        shown.append(text.at(at));
    }
    return shown;
}

QChar MenuBarKeys::mnemonicOf(const QString& text) {
    const qsizetype length = titleLength(text);
    for (qsizetype at = 0; at + 1 < length; ++at) {
        if (text.at(at) != QLatin1Char('&'))
            continue;
        if (text.at(at + 1) != QLatin1Char('&'))
            return text.at(at + 1);
        ++at;
    }
    return {};
}

void MenuBarKeys::preferMnemonic(QAction* item, QChar character) {
    if (item)
        item->setProperty(kPreferredMnemonicProperty, QString(character));
}

void MenuBarKeys::assignMnemonics(const QList<QAction*>& items) {
    struct Entry {
        QAction* item;
        QString shown; // the title as shown
        QString tail;  // the key after the tab, kept as it is
        QChar preferred;
        qsizetype position = -1;
    };
    QList<Entry> entries;
    for (QAction* item : items) {
        if (!item || item->isSeparator() || !item->isVisible())
            continue;
        const QString text = item->text();
        const qsizetype length = titleLength(text);
        const QString preferred = item->property(kPreferredMnemonicProperty).toString();
        entries.append({item, shownMenuText(text.left(length)), text.mid(length),
                        preferred.isEmpty() ? QChar() : preferred.at(0)});
    }
    QSet<QChar> used;
    for (int pass = 0; pass < 4; ++pass)
        for (Entry& entry : entries) {
            if (entry.position >= 0)
                continue;
            entry.position = choosePosition(entry.shown, entry.preferred, pass, used);
            if (entry.position >= 0)
                used.insert(keyOf(entry.shown.at(entry.position)));
        }
    for (const Entry& entry : entries) {
        QString text;
        if (entry.position < 0)
            text = literalMenuText(entry.shown);
        else
            text = literalMenuText(entry.shown.left(entry.position)) + QLatin1Char('&') +
                   literalMenuText(entry.shown.mid(entry.position));
        text += entry.tail;
        if (text != entry.item->text())
            entry.item->setText(text);
    }
}

MenuBarKeys::MenuBarKeys(QMenuBar* menuBar) : QObject(menuBar), m_menuBar(menuBar) {}

void MenuBarKeys::install(QMenuBar* menuBar) {
    if (!menuBar || menuBar->findChild<MenuBarKeys*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    guardTextViews();
    auto* keys = new MenuBarKeys(menuBar);
    assignMnemonics(menuBar->actions());
    for (QAction* title : menuBar->actions()) {
        if (QMenu* menu = title->menu()) {
            hookMenu(menu);
            menu->installEventFilter(keys);
        }
    }
    // The shortcut belongs to the bar, so it works in the bar's window only, wherever its focus.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), menuBar);
    f10->setContext(Qt::WindowShortcut);
    connect(f10, &QShortcut::activated, keys, &MenuBarKeys::openFirstMenu);
}

void MenuBarKeys::openFirstMenu() {
    if (!m_menuBar)
        return;
    for (QAction* title : m_menuBar->actions()) {
        QMenu* menu = title->menu();
        if (!menu || !title->isVisible() || !title->isEnabled())
            continue;
        m_menuBar->setActiveAction(title);
        // As Alt and the menu's letter open it: its first item chosen, for the arrows and Return.
        if (menu->isVisible())
            for (QAction* item : menu->actions())
                if (!item->isSeparator() && item->isVisible() && item->isEnabled()) {
                    menu->setActiveAction(item);
                    break;
                }
        return;
    }
}

bool MenuBarKeys::eventFilter(QObject* watched, QEvent* event) {
    if (m_forwarding || event->type() != QEvent::KeyPress ||
        static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
        return false;
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu || !m_menuBar || !menu->isVisible())
        return false;
    // Where the keyboard was before the menu opened: the window's focus widget, or the one it had
    // before the menu bar took the keyboard (a menu opened with Alt and its letter).
    const QPointer<QWidget> before = MenuCommandRouter::chainStart(m_menuBar->window());
    // The menu closes its own way; it leaves the menu bar holding the keyboard with its title lit,
    // so that the next key would go to the bar.
    m_forwarding = true;
    QCoreApplication::sendEvent(menu, event);
    m_forwarding = false;
    closedWithEscape(before);
    return true;
}

void MenuBarKeys::closedWithEscape(QWidget* focusBefore) {
    if (!m_menuBar)
        return;
    // The bar's own Escape lets go of the keyboard and hands it back.
    if (m_menuBar->hasFocus()) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(m_menuBar, &escape);
    }
    if (focusBefore && focusBefore->isVisible() && QApplication::focusWidget() != focusBefore &&
        focusBefore->window() == m_menuBar->window())
        focusBefore->setFocus(Qt::PopupFocusReason);
}

} // namespace platform
