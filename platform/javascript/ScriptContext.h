#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// One JavaScript global context (the JavaScriptCore engine). Front-end bundles (Prettier,
// turndown and the like) run here without a web view. A context is not thread-safe: use it on
// one thread at a time. Values cross as strings only, never pasted into script text.
class ScriptContext {
public:
    struct Result {
        bool ok = false;
        QString value; // the completion value as a string ("undefined" when there is none)
        QString error; // the exception's text when !ok
    };

    ScriptContext();
    ~ScriptContext();
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    // Runs a script; sourceURL names it in exception texts.
    Result evaluate(const QString& script, const QString& sourceURL = {});
    // Reads a UTF-8 script file and runs it; a missing or unreadable file is an error result.
    Result evaluateFile(const QString& path);

    // Sets a property of the global object to a string value.
    void setGlobalString(const QString& name, const QString& value);

    // Calls the function found at a dotted path from the global object ("html2markdown",
    // "prettier.format") with string arguments; its result converted to a string.
    Result callFunction(const QString& path, const QStringList& arguments);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
