/*
 * Gives snippet view tests their shared tools: a recorder that listens on the global bus for as
 * long as it lives, snippets with predictable content, and helpers that send a selection or typed
 * text. Snippets are built complete before they are selected, and the selection helper runs events
 * for a moment so that views can react before the caller checks them.
 */
#pragma once

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "library/QYSnippet.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>

namespace snippetviewtest {

// Records what the bus delivers of the events the snippet view sends.
class BusRecorder : public QYMulticastDelegate {
public:
    // Registration lasts exactly as long as the object, so the bus is not left with a pointer to a
    // recorder that has gone out of scope.
    BusRecorder() { QYMulticastDelegateHandler::globalHandler().addDelegate(this); }
    ~BusRecorder() override { QYMulticastDelegateHandler::globalHandler().removeDelegate(this); }
    void snippetContentDidChange(const QYEventSender&, const std::shared_ptr<QYSnippet>& snippet) override {
        changed.append(snippet);
    }
    void displayedFragmentDidChange(const QYEventSender&, const std::shared_ptr<QYSnippetPart>& fragment,
                                    const std::shared_ptr<QYSnippet>& snippet) override {
        displayed.append(fragment);
        displayedSnippets.append(snippet);
    }
    void snippetsTagsDidChange(const QYEventSender&, const QYSnippetList& snippets) override {
        tagsChanged.append(snippets);
    }
    QList<std::shared_ptr<QYSnippet>> changed;
    // This list and displayedSnippets grow together, so equal indexes belong to the same event.
    QList<std::shared_ptr<QYSnippetPart>> displayed;
    QList<std::shared_ptr<QYSnippet>> displayedSnippets;
    QList<QYSnippetList> tagsChanged;
};

// A snippet with `count` fragments "Fragment", "Fragment 2", ... each holding `lines` lines.
inline QYSnippet::Ptr makeSnippet(const QString& title, int count, int lines = 3) {
    auto snippet = std::make_shared<QYSnippet>(title, QString());
    QList<QYSnippetPart::Ptr> parts = snippet->parts();
    // A new snippet already has its first part, so a count of 3 adds "Fragment 2" and "Fragment
    // 3".
    for (int index = 1; index < count; ++index)
        parts.append(
            std::make_shared<QYSnippetPart>(QStringLiteral("Fragment %1").arg(index + 1), snippet->UUID()));
    for (int index = 0; index < parts.size(); ++index) {
        QString content;
        for (int line = 0; line < lines; ++line)
            content += QStringLiteral("print(%1, %2)\n").arg(index).arg(line);
        parts[index]->setContent(content);
        parts[index]->setLanguage(QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer")));
    }
    snippet->setParts(parts);
    return snippet;
}

inline void select(const QYSnippetList& snippets, const QString& fragment = QString()) {
    QYMulticastDelegateHandler::globalHandler().noteSnippetSelectionChanged(snippets, fragment, nullptr);
    testsupport::processEvents(std::chrono::milliseconds(100));
}

inline void type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // Key code 0 leaves the receiver only the text to act on.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

} // namespace snippetviewtest
