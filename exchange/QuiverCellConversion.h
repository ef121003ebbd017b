#pragma once

#include "library/QYLanguage.h"
#include "library/QYUserAttachment.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

class HTML2MarkdownConverter;

// One element of a note's "cells".
struct QuiverCell {
    QString type;
    QString data;
    std::optional<QString> diagramType;
    std::optional<QString> language;

    // Nothing when a required key is missing or a value has another JSON type.
    static std::optional<QuiverCell> fromJSON(const QJsonValue& value);
};

// A cell turned into what a fragment holds.
struct ConvertedCell {
    enum class Kind { markdown, code, diagram, latex };
    Kind kind = Kind::markdown;
    QString text;
    QYLanguage::Ptr language; // code only
};

// Links to the note's resource files in a Markdown text.
class ResourceLinkMatcher {
public:
    struct Match {
        qsizetype start = 0;
        qsizetype length = 0;
        QString text;
        QString title;
        bool isImage = false;
        QString fileName;
    };
    ResourceLinkMatcher();
    QList<Match> matches(const QString& text) const;

    static const char* const Pattern;

private:
    QRegularExpression m_regex;
};

// Resource file name -> the attachment made from it.
using QuiverResources = QHash<QString, QYUserAttachment::Ptr>;

// Converting one note's cells into a fragment's text and language. One context serves a whole
// import: the HTML converter is made at the first text cell, the link matcher at the first note
// rendered as Markdown.
class QuiverCellConverter {
public:
    QuiverCellConverter();
    ~QuiverCellConverter();

    struct Failure {
        enum Kind { unexpectedCellType, failedToConvertHTMLToMarkdown };
        Kind kind;
        QString cellType;
    };
    std::variant<ConvertedCell, Failure> convertQuiverCell(const QuiverCell& cell);

    struct FragmentContent {
        QString content;
        QYLanguage::Ptr language;
    };
    FragmentContent makeFragmentContent(const QList<ConvertedCell>& cells, const QuiverResources& resources);

    static QYLanguage::Ptr singleCodeLanguage(const QList<ConvertedCell>& cells);
    QString markdownText(const ConvertedCell& cell, const QuiverResources& resources);

    // The lexer identifier for a code cell's language name (the Ace mode); empty when none.
    static QString lexerNameForAceMode(const QString& mode);

    // The converter made for the first text cell; tests and benchmarks may hand in their own.
    void setHTMLConverter(std::shared_ptr<HTML2MarkdownConverter> converter);

private:
    std::shared_ptr<HTML2MarkdownConverter> m_html2Markdown;
    std::unique_ptr<ResourceLinkMatcher> m_resourceLinkMatcher;
};
