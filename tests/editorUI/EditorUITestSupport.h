/*
 * Supplies the shared setup for tests of the text editor: a known state of the settings, a
 * highlighter that needs no outside process, and synthetic input. The settings helpers work on the
 * process-wide standard defaults, so a value set in one test lasts into the next unless
 * resetEditorSettings() runs between them. The input helpers call QApplication::sendEvent, which
 * handles each event before it returns, so a caller can check the direct effect on the next line.
 */
#pragma once

#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "editor/Highlighting/SyntaxHighlighter.h"
#include "platform/foundation/UserDefaults.h"

#include <QRegularExpression>
#include <QStringList>

namespace editoruitest {

inline QYUserDefaults& defaults() {
    return QYUserDefaults::standardUserDefaults();
}

// Puts every editor setting back to its registered default (registered here, as the program does
// at launch).
inline void resetEditorSettings() {
    platform::UserDefaults& store = defaults().userDefaults();
    registerDefaultUserDefaults(store);
    // Removing a key, rather than writing a value to it, lets reads fall through to the registered
    // default.
    for (QLatin1StringView key :
         {UserDefaultsKey::editorFont, UserDefaultsKey::editorLineHeightMultiple, UserDefaultsKey::tabSize,
          UserDefaultsKey::useSoftWrap, UserDefaultsKey::showInvisibles, UserDefaultsKey::wrapIndentSize,
          UserDefaultsKey::enableWrapIndent, UserDefaultsKey::automaticLinkDetection,
          UserDefaultsKey::highlightCurrentLine})
        store.removeObjectForKey(QString(key));
}

// A lexer without the interpreter: "def", "class" and "return" are keywords, quoted text is a
// string, other words are names.
inline SyntaxHighlighter::Options testHighlighterOptions() {
    SyntaxHighlighter::Options options;
    // Matches are found relative to the string passed in, then shifted by offset into document
    // positions. With "def f", offset 10 and upperBound 14, "def" becomes a keyword at 10 with
    // length 3, while "f" would start at 14 and is dropped. The bound tests the start alone, so a
    // token that begins before it may reach past it.
    options.lexer = [](const QString& string, const QString&, qint32 offset,
                       qint32 upperBound) -> std::optional<QList<HighlightToken>> {
        QList<HighlightToken> tokens;
        // The quoted alternative comes first, so words inside a closed string are not matched
        // separately. A quote left open on its line doesn't match, and the words after it become
        // names.
        static const QRegularExpression words(QStringLiteral("\"[^\"\\n]*\"|[A-Za-z_]+"));
        for (auto it = words.globalMatch(string); it.hasNext();) {
            const auto match = it.next();
            const QString word = match.captured();
            QString type = QStringLiteral("Name");
            if (word.startsWith(u'"'))
                type = QStringLiteral("Literal.String");
            else if (word == QLatin1String("def") || word == QLatin1String("class") ||
                     word == QLatin1String("return"))
                type = QStringLiteral("Keyword");
            const qint32 location = qint32(match.capturedStart()) + offset;
            if (location < upperBound)
                tokens.append(HighlightToken{location, qint32(match.capturedLength()), type});
        }
        // The optional holds a list even when nothing matched, so text without words gives an
        // empty list, not nullopt.
        return tokens;
    };
    return options;
}

} // namespace editoruitest

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace editoruitest {

// Key presses and clicks delivered straight to a widget, as the window system would.
inline void keyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

// Qt's key codes for Latin letters equal their uppercase character codes, so 'a' is sent as
// Qt::Key_A. The case survives in the text argument, since no Shift modifier is set.
inline void keyClicks(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        keyClick(widget, Qt::Key(c.toUpper().unicode()), Qt::NoModifier, QString(c));
}

// Sends the sequence Qt widgets normally see: press, release, double-click, release. The second
// press is replaced by the double-click event. Releases pass NoButton as the held buttons because
// that argument describes the state after the event.
inline void mouseDoubleClick(QWidget* widget, const QPoint& position) {
    const QPointF local(position);
    const QPointF global(widget->mapToGlobal(position));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    QApplication::sendEvent(widget, &doubleClick);
    QMouseEvent release2(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                         Qt::NoModifier);
    QApplication::sendEvent(widget, &release2);
}

} // namespace editoruitest
