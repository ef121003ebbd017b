#pragma once

#include "editor/TextView/QYTextView.h"

#include <QPointer>
#include <QStringList>

class QCompleter;
class QStringListModel;
class QYTagAttachmentCell;
class QYTagViewDelegate;

// The tag field of the snippet view. Each tag is a token: one U+FFFC character drawn as a rounded
// box with the name. What the user types between tokens stays plain ("naked") text until a comma,
// Return, Tab, a completion, a move of the cursor away from it or leaving the field turns it into
// a token. The field knows nothing of the library: its client delegate completes, normalises and
// stores.
class QYTagView : public QYTextView {
    Q_OBJECT
public:
    static constexpr QChar TokenCharacter = QChar(0xFFFC);

    explicit QYTagView(QWidget* parent = nullptr);

    QYTagViewDelegate* clientDelegate() const { return m_clientDelegate; }
    void setClientDelegate(QYTagViewDelegate* delegate) { m_clientDelegate = delegate; }

    // The names of the tokens, in text order.
    QStringList tags() const;
    // One token per name, nothing naked, no undo history; reports nothing to the client.
    void setTags(const QStringList& names);
    QStringList lastReportedTokens() const { return m_lastReportedTokens; }

    // Line breaks and tabs count as commas; the text is split at commas and empty pieces dropped.
    // Nothing is trimmed.
    static QStringList tokenArrayFromString(const QString& string);
    // Puts tokens for the names (normalised by the client) in place of the range; an equivalent
    // token elsewhere moves here instead of appearing twice.
    void insertTokens(const QStringList& names, qsizetype location, qsizetype length);
    bool removeFirstOccurranceOfToken(const QString& name, qsizetype* removedIndex);
    // Turns the first run of naked text between the start and the end of the range into a token.
    bool activateFirstOccurrenceOfNakedStringInRange(qsizetype location, qsizetype length,
                                                     qsizetype* replacedLocation = nullptr,
                                                     qsizetype* replacedLength = nullptr);
    bool activateFirstOccurrenceOfNakedString();
    void activateNakedStringPreservingSelectionIfNeeded();

    bool charAtIndexIsToken(qsizetype index) const;
    qsizetype effectiveCursorPosition() const;
    bool cursorAtEnd() const;
    bool cursorAtBeginning() const;
    // The range widened over naked characters up to the nearest tokens or the text's ends.
    std::pair<qsizetype, qsizetype> longestRangeForRange(qsizetype location, qsizetype length) const;

    QCompleter* completer() const { return m_completer; }
    // Asks the client for completions of the naked text around the cursor and offers them.
    void complete();
    // Inserts a chosen completion in place of the naked text around the cursor and activates it.
    void insertCompletion(const QString& completion);
    // The height of the text.
    double usedHeight() const;
    // The name of the step Undo would take back ("Paste"), empty when it has none.
    QString undoActionName() const;

signals:
    void tagsChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dropEvent(QDropEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QString tokenTitleAt(qsizetype index) const;
    void textDidChange();
    void selectionDidChange();

    QYTagViewDelegate* m_clientDelegate = nullptr;
    QYTagAttachmentCell* m_cell = nullptr;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_completionModel = nullptr;
    QStringList m_lastReportedTokens;
    bool m_activating = false;
    bool m_settingTags = false;
    bool m_dropping = false;
};
