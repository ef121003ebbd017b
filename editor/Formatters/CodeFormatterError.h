#pragma once

#include "editor/Formatters/CodeFormatResult.h"

#include <QString>

#include <optional>
#include <variant>

// Why a formatter failed. Only `formatterError` carries a text meant for the user (the
// formatter's own words about the source); the others are for the log.
class CodeFormatterError {
public:
    enum Case {
        executableNotFound,       // text: the path where the executable was expected
        invalidResult,            // text: what was wrong with the answer
        formatterError,           // text: the formatter's message about the source
        notImplemented,           // formatting through a base type
        rangeOutOfRange,          // not raised by any formatter here
        cursorOutOfRange,         // not raised by any formatter here
        sharedSupportNotFound,    // no shared-support folder
        failedToCreateJSContext,  // no script context could be made
        failedToConvertInputData, // the source has no UTF-8 form (a lone surrogate)
    };

    CodeFormatterError(Case code, QString text = {}) : m_case(code), m_text(std::move(text)) {}

    Case errorCase() const { return m_case; }
    const QString& text() const { return m_text; }

    // How the error reads in the log: the case name, and for the first three cases the text in
    // quotes within parentheses: invalidResult("nil").
    QString logDescription() const;
    static QString caseName(Case code);

    bool operator==(const CodeFormatterError&) const = default;

private:
    Case m_case;
    QString m_text;
};

// A failure that is not a CodeFormatterError: an error of a service the formatter used (a script
// file that cannot be read, a cursor line that is not JSON, a process that cannot start). It
// shows in the log by its description.
struct CodeFormatServiceError {
    QString description;
    bool operator==(const CodeFormatServiceError&) const = default;
};

// A value, or the failure of a formatter step: a CodeFormatterError or a service's error.
template <class T> class CodeFormatExpected {
public:
    CodeFormatExpected(T value) : m_value(std::move(value)) {}
    CodeFormatExpected(CodeFormatterError error) : m_value(std::move(error)) {}
    CodeFormatExpected(CodeFormatServiceError error) : m_value(std::move(error)) {}
    // The failure of another step, passed on unchanged.
    template <class U> static CodeFormatExpected failureOf(const CodeFormatExpected<U>& other) {
        if (const CodeFormatterError* error = other.formatterError())
            return *error;
        return *other.serviceError();
    }

    bool succeeded() const { return std::holds_alternative<T>(m_value); }
    const T* value() const { return std::get_if<T>(&m_value); }
    const CodeFormatterError* formatterError() const { return std::get_if<CodeFormatterError>(&m_value); }
    const CodeFormatServiceError* serviceError() const {
        return std::get_if<CodeFormatServiceError>(&m_value);
    }
    // The failure as the log shows it; empty on success.
    QString logDescription() const {
        if (const CodeFormatterError* error = formatterError())
            return error->logDescription();
        if (const CodeFormatServiceError* error = serviceError())
            return error->description;
        return {};
    }

private:
    std::variant<T, CodeFormatterError, CodeFormatServiceError> m_value;
};

// The outcome of one formatter call.
using CodeFormatOutcome = CodeFormatExpected<CodeFormatResult>;
