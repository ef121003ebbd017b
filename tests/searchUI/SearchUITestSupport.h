/*
 * Gives the search UI tests a live search field with known data and a client that remembers what
 * it was told. FieldWindow ties the pieces together: its constructor builds the widgets, installs
 * the recording client and the sample tables, and processes events, so a test can send keys at
 * once. Keys are sent straight to the field and handled before the call returns. Results are then
 * read from the view, the controller or the client's lists.
 */
#pragma once

#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "search/QYIndexResult.h"
#include "search/UI/QYSearchCompletionTableView.h"
#include "search/UI/QYSearchCompletionWindow.h"
#include "search/UI/QYSearchCompletionWindowController.h"
#include "search/UI/QYSearchView.h"
#include "search/UI/QYSearchViewDelegate.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace searchuitest {

// Records what the field tells its client; answers the commands it is told to handle.
class RecordingClient : public QYSearchViewDelegate {
public:
    void searchViewSearchQueryDidChange(QYSearchView* view) override { reports.append(view->searchQuery()); }
    void searchViewTextDidBeginEditing(QYSearchView*) override { ++beginCount; }
    void searchViewTextDidEndEditing(QYSearchView*) override { ++endCount; }
    // Records each command, handled or not. The answer always holds a value: true when the test
    // has listed the command in handled, which claims it for the client, and false otherwise,
    // which leaves it to the field.
    std::optional<bool> searchViewDoCommandBySelector(QYSearchView*, platform::TextCommand command) override {
        commands.append(command);
        return handled.contains(command);
    }

    QList<SearchQuery> reports;
    QList<platform::TextCommand> commands;
    QList<platform::TextCommand> handled;
    int beginCount = 0;
    int endCount = 0;
};

// An entry reads name, key, count, but the table is keyed by the second value, which the result
// stores as well.
inline QYIndexTable table(const QList<std::tuple<QString, QString, qint64>>& entries) {
    QYIndexTable result;
    for (const auto& [name, key, count] : entries)
        result.insert(key, QYIndexResult::resultWithDisplayName(name, key, count));
    return result;
}

// Folders "Work" (3) and "Home" (2), tag "urgent" (1), languages Python (4) and Swift (0).
inline QYSearchCompletionWindowController::IndexTables sampleTables() {
    // The positions mean folders, tags, languages. They share one type, so a swap would still
    // compile.
    return {table({{QStringLiteral("Work"), QStringLiteral("F-WORK"), 3},
                   {QStringLiteral("Home"), QStringLiteral("F-HOME"), 2}}),
            table({{QStringLiteral("urgent"), QStringLiteral("T-URGENT"), 1}}),
            table({{QStringLiteral("Python"), QStringLiteral("PythonLexer"), 4},
                   {QStringLiteral("Swift"), QStringLiteral("SwiftLexer"), 0}})};
}

inline QYSearchConstraint folder(const QString& name, const QString& uuid, qint64 count = 1) {
    return QYSearchConstraint(QYSearchConstraint::FolderName, name, uuid, count);
}

// A shown window holding a field and a second focusable widget, with a recording client and the
// sample counts.
struct FieldWindow {
    FieldWindow() {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        view = new QYSearchView(window.get());
        view->setFixedSize(300, 28);
        other = new QWidget(window.get());
        other->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(view);
        layout->addWidget(other);
        window->resize(400, 200);
        window->show();
        window->activateWindow();
        view->setFocus();
        view->setClientDelegate(&client);
        view->searchCompletionWindowController()->setIndexTablesProvider(&sampleTables);
        // Lets showing, activation and focus take effect before the test sends its first key.
        testsupport::processEvents();
    }
    // Members are destroyed in reverse order, so client goes before window and the view inside it.
    // Clearing the delegate keeps the view from calling a destroyed client during its own
    // teardown.
    ~FieldWindow() { view->setClientDelegate(nullptr); }

    QYSearchCompletionWindowController* controller() const {
        return view->searchCompletionWindowController();
    }
    QYSearchCompletionTableView* list() const { return controller()->tableView(); }

    void type(const QString& text) const {
        // One key press per character, so the field sees the word grow as it does under a user's
        // hands. The key code is 0; only the text says what was typed.
        for (QChar character : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QApplication::sendEvent(view, &press);
        }
    }
    // Sends a key without text, so it suits commands such as arrows and Return, not characters.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(view, &press);
    }
    // Waits for the fade-out to end.
    bool waitUntilClosed() const {
        // Asks for visibility because the list already counts as inactive when the fade begins.
        return testsupport::waitUntil([this] { return !controller()->window()->isVisible(); });
    }

    std::unique_ptr<QWidget> window;
    // This and other are children of window, which deletes them.
    QYSearchView* view;
    QWidget* other;
    RecordingClient client;
};

} // namespace searchuitest
