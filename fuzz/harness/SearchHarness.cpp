/*
 * Checks the keyword index against a slower second answer. The input becomes a small library of
 * snippets and a list of keywords; KeywordFilter searches it, and predicates built from the same
 * keywords are evaluated on each snippet. For title or full text, with or without regard to case,
 * both ways must find the same positions in the same order. An empty result means they agreed or
 * there were no keywords.
 */
#include "fuzz/harness/FuzzHarnesses.h"

#include "library/QYCategoryNode.h"
#include "library/QYLanguage.h"
#include "library/QYSnippet.h"
#include "library/QYSnippetPart.h"
#include "platform/foundation/Predicate.h"
#include "search/KeywordFilter.h"
#include "search/QYSearchDocument.h"
#include "search/SnippetPredicateSubject.h"

#include <QDateTime>
#include <QList>

namespace fuzzharness {

using platform::Predicate;

namespace {

// The number makes the identifiers distinct within a library, and the fixed time makes the same
// input build the same snippets on each run.
QYSnippet::Ptr snippetWith(const QString& title, const QString& content, int number) {
    const QString uuid = QStringLiteral("SNIPPET-%1").arg(number);
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    QList<QYSnippetPart::Ptr> parts{std::make_shared<QYSnippetPart>(
        QString(), uuid + QStringLiteral("-P0"),
        QYLanguage::languageWithIdentifier(QStringLiteral("TextLexer")), QString(),
        QList<QYUserAttachment::Ptr>(), content, when, when, uuid)};
    return std::make_shared<QYSnippet>(title, uuid, QYCategoryNode::UncategorizedUUID, QStringList(),
                                       QString(), QString(), QString(), parts, false, when, when);
}

} // namespace

QString searchKeywords(const QByteArray& input) {
    // One byte of set-up, then UTF-16 units (lone surrogates allowed, as a paste can bring them):
    // the byte splits them into the library's text and the typed keywords. The text gives up to
    // four snippets, a line each, title and content parted by a tab.
    if (input.size() < 1)
        return {};
    const auto* bytes = reinterpret_cast<const uchar*>(input.constData());
    QString units;
    for (qsizetype i = 1; i + 1 < input.size(); i += 2)
        units.append(QChar(char16_t(bytes[i] | (bytes[i + 1] << 8))));
    // As the modulus is the length plus one, either side can be empty. With 9 units and a first
    // byte of 24, 24 % 10 = 4 gives four units to the library and five to the keywords.
    const qsizetype split = units.isEmpty() ? 0 : bytes[0] % (units.size() + 1);
    const QStringList lines = units.left(split).split(QLatin1Char('\n'));
    // Runs of blanks give no empty keywords. Other white space, such as a tab, stays part of a
    // word.
    QStringList words = units.mid(split).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};

    QList<QYSnippet::Ptr> library;
    // Lines past the fourth are ignored. An empty text still splits into one empty line, so the
    // library has at least one snippet.
    for (qsizetype i = 0; i < lines.size() && i < 4; ++i) {
        const qsizetype tab = lines.at(i).indexOf(QLatin1Char('\t'));
        // The first tab parts the line: "a", tab, "b", tab, "c" has the title "a" and keeps the
        // second tab in its content. Without a tab the whole line is the title.
        library.append(snippetWith(tab < 0 ? lines.at(i) : lines.at(i).left(tab),
                                   tab < 0 ? QString() : lines.at(i).mid(tab + 1), int(i)));
    }

    // The filter is filled once and then asked four times, so the questions also run against an
    // index that has already been used.
    KeywordFilter filter;
    for (const QYSnippet::Ptr& snippet : library)
        filter.setDocument(QYSearchDocument::fromSnippet(snippet, {}));

    // The indexes must answer as the keyword predicates evaluated on each snippet.
    for (const bool fullText : {false, true}) {
        for (const bool matchesCase : {false, true}) {
            // The word goes in through %@ as an argument and not as format text, so quotes or
            // operators in it need no escaping.
            const QString format =
                QStringLiteral("%1 CONTAINS[%2] %@")
                    .arg(fullText ? QStringLiteral("stringRepresentation") : QStringLiteral("title"),
                         matchesCase ? QStringLiteral("d") : QStringLiteral("cd"));
            QList<Predicate> predicates;
            for (const QString& word : std::as_const(words)) {
                const std::optional<Predicate> predicate =
                    Predicate::fromFormat(format, {word}, SnippetPredicateSubject::keyPaths());
                if (!predicate)
                    return QStringLiteral("a keyword predicate was refused");
                predicates.append(*predicate);
            }
            // A snippet must match all the words, not just one of them.
            const Predicate all = Predicate::andPredicate(predicates);
            // Must say the same as the [d] or [cd] of the format above, or the two sides would
            // answer different questions.
            const Predicate::Options options =
                matchesCase ? Predicate::Options(Predicate::Option::DiacriticInsensitive)
                            : (Predicate::Option::CaseInsensitive | Predicate::Option::DiacriticInsensitive);
            std::vector<KeywordFilter::Match> matches;
            filter.filter(library, words, fullText, options, predicates, matches);
            QList<qsizetype> found;
            for (const KeywordFilter::Match& match : matches)
                found.append(match.position);
            QList<qsizetype> expected;
            // Positions are gathered in rising order and the lists are compared as lists, so the
            // filter must also report its matches in library order.
            for (qsizetype i = 0; i < library.size(); ++i) {
                if (all.evaluate(SnippetPredicateSubject(*library.at(i))))
                    expected.append(i);
            }
            if (found != expected)
                return QStringLiteral("the keyword index answers differently from the predicates "
                                      "(full text %1, matching case %2)")
                    .arg(fullText)
                    .arg(matchesCase);
        }
    }
    return {};
}

} // namespace fuzzharness
