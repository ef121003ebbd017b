#pragma once

#include <QString>

#include <memory>
#include <optional>

// Turns a fragment of HTML into Markdown with the turndown script of the shared-support folder
// ("Vendors/turndown/turndown.js", with our "Vendors/turndown/api.js" defining the global function
// `html2markdown`). The script context lives on a serial queue of its own: the converter may be
// made and called from any thread, and a conversion blocks its caller until the queue has run it.
// The set-up is queued when the converter is made, so a conversion always sees it finished.
//
// A missing or unreadable script logs "Failed to load turndown.js!" once and leaves a converter
// that answers every conversion with nothing.
class HTML2MarkdownConverter {
public:
    HTML2MarkdownConverter();
    ~HTML2MarkdownConverter();
    HTML2MarkdownConverter(const HTML2MarkdownConverter&) = delete;
    HTML2MarkdownConverter& operator=(const HTML2MarkdownConverter&) = delete;

    // The Markdown text, or nothing when the script failed, threw or answered no string. The HTML
    // reaches the script as a string value, never as script text.
    std::optional<QString> convert(const QString& html);

    // Whether the set-up succeeded (waits for it).
    bool isReady();

    struct State;

private:
    std::shared_ptr<State> d;
};
