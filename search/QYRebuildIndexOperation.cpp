#include "search/QYRebuildIndexOperation.h"

#include "platform/foundation/PredicateStringMatcher.h"
#include "search/KeywordFilter.h"
#include "search/QYSearchEngine.h"
#include "search/RunTogether.h"

#include <functional>

using platform::Predicate;
using platform::PredicateStringMatcher;

namespace {

InvertedIndex::AnalysisProperties analysisProperties() {
    InvertedIndex::AnalysisProperties properties;
    properties.minimumTermLength = 1;
    properties.stopWords = {};
    properties.proximityIndexing = true;
    properties.maximumTermsPerDocument = 0;
    properties.termCharacters = QLatin1String("");
    properties.startTermCharacters = QLatin1String("");
    properties.endTermCharacters = QLatin1String("");
    return properties;
}

} // namespace

QYRebuildIndexOperation::QYRebuildIndexOperation(QYSearchEngine* engine,
                                                 std::vector<QYSearchDocument> documents,
                                                 QList<QYSnippet::Ptr> library, quint64 generation)
    : m_engine(engine), m_documents(std::move(documents)), m_library(std::move(library)),
      m_generation(generation) {}

void QYRebuildIndexOperation::main() {
    m_engine->closeIndexes();

    // The ranking indexes and the caseless filter tables fold and cut alike, so each pair shares
    // its vocabulary: a search then looks its words up once for both.
    const Predicate::Options caseless =
        Predicate::Option::CaseInsensitive | Predicate::Option::DiacriticInsensitive;
    auto titleVocabulary = std::make_shared<TermVocabulary>(true);
    auto textVocabulary = std::make_shared<TermVocabulary>(true);
    auto titleIndex =
        std::make_shared<InvertedIndex>(QYSearchEngine::TitleIndexName, InvertedIndex::IndexType::Inverted,
                                        analysisProperties(), titleVocabulary);
    auto fullTextIndex =
        std::make_shared<InvertedIndex>(QYSearchEngine::FullTextIndexName, InvertedIndex::IndexType::Inverted,
                                        analysisProperties(), textVocabulary);
    const std::shared_ptr<KeywordFilter> filter =
        KeywordFilter::withDocuments(m_documents, titleVocabulary, textVocabulary);
    const std::vector<QYSearchDocument>& documents = m_documents;
    // Made once for both ranking indexes (which share the string of a URL they keep whole).
    std::vector<QString> urls;
    urls.reserve(documents.size());
    for (const QYSearchDocument& document : documents)
        urls.push_back(QYSearchEngine::documentURLForUUID(document.UUID));

    // A text folded and cut into the terms of a table's vocabulary: made in order on a thread of
    // its own (the terms get their ids in the order of the documents) while the table and the
    // index take the ones before.
    struct Cut {
        QString folded;
        std::vector<TermVocabulary::TermID> terms;
    };
    auto cut = [&](KeywordIndex& table, const QString& text, Predicate::Options options) {
        Cut result;
        result.folded = PredicateStringMatcher::fold(text, options);
        result.terms = table.vocabulary()->internTerms(result.folded, table.segmenter());
        return result;
    };
    auto cancelled = [this] { return isCancelled(); };
    // The text a table of full texts or of titles takes of a document.
    auto textOf = [&](bool fullText, std::size_t slot) {
        const QYSearchDocument& document = documents[slot];
        return fullText ? document.makeStringRepresentation() : document.title;
    };

    // One pass folds and cuts a text for the ranking index and the caseless table together.
    auto fillPair = [&](bool fullText, InvertedIndex& index) {
        KeywordIndex& table = filter->table(fullText, true);
        if (!index.keepsEveryTerm()) {
            // The index cuts the text itself, into the vocabulary the table shares: one after
            // the other, so that the ids do not depend on which came first.
            for (std::size_t slot = 0; slot < documents.size(); ++slot) {
                if (isCancelled())
                    return;
                const QString text = textOf(fullText, slot);
                Cut made = cut(table, text, caseless);
                if (!urls[slot].isNull()) // a snippet whose document cannot be made is skipped
                    index.addDocument(urls[slot], text);
                table.addTerms(KeywordIndex::Slot(slot), std::move(made.terms), made.folded);
            }
            return;
        }
        runInTwoStages<Cut>(
            documents.size(), [&](std::size_t slot) { return cut(table, textOf(fullText, slot), caseless); },
            [&](std::size_t slot, Cut made) {
                const QString& url = urls[slot];
                if (url.isNull()) {
                    table.addTerms(KeywordIndex::Slot(slot), std::move(made.terms), made.folded);
                    return;
                }
                // The table codes the text it keeps; the index holds that same block, and codes
                // the terms itself only for a text the table does not keep.
                table.addTerms(KeywordIndex::Slot(slot), made.terms, made.folded);
                if (CodedText kept = table.keptText(KeywordIndex::Slot(slot)))
                    index.addCodedDocument(url, std::move(kept));
                else
                    index.addDocumentTerms(url, made.terms);
            },
            cancelled);
    };
    auto fillCaseTable = [&](bool fullText) {
        KeywordIndex& table = filter->table(fullText, false);
        runInTwoStages<Cut>(
            documents.size(),
            [&](std::size_t slot) { return cut(table, textOf(fullText, slot), table.options()); },
            [&](std::size_t slot, Cut made) {
                table.addTerms(KeywordIndex::Slot(slot), std::move(made.terms), made.folded);
            },
            cancelled);
    };

    // The tables are independent of one another, so they are filled side by side.
    runTogether({
        [&] { fillPair(true, *fullTextIndex); },
        [&] { fillCaseTable(true); },
        [&] {
            fillPair(false, *titleIndex);
            fillCaseTable(false);
        },
    });
    if (isCancelled())
        return; // half-filled tables are dropped unseen
    // The documents are not needed any more; the snippets they hold may go.
    m_documents.clear();
    // The last terms join the sorted orders of the vocabularies now rather than at the first search.
    std::vector<std::function<void()>> finishing{[&] { titleIndex->flush(); },
                                                 [&] { fullTextIndex->flush(); }};
    for (const std::shared_ptr<TermVocabulary>& vocabulary : filter->vocabularies())
        finishing.push_back([vocabulary] {
            vocabulary->sortTerms();
            vocabulary->squeeze();
        });
    for (const bool fullText : {false, true}) {
        for (const bool caseless : {false, true}) {
            KeywordIndex* table = &filter->table(fullText, caseless);
            finishing.push_back([table] { table->squeeze(); });
        }
    }
    runTogether(finishing);
    if (isCancelled())
        return;
    // The first key typed into the search field asks for the weights of one character over most
    // of the full-text index, the costliest words to weigh: they are worked out now, on the
    // threads of the rebuild, rather than while the user waits.
    // Beside them, the filter's slot of each document of the indexes, which a search's first
    // matches would otherwise look up one by one through their URLs, and where the filter's
    // documents stand in the library list, which its first search would look up otherwise.
    auto documentSlots = std::make_shared<std::array<QYSearchEngine::DocumentSlots, 2>>();
    runTogether({
        [&] { fullTextIndex->weighCharacters(QYSearchEngine::FirstKeys[0]); },
        [&] { fullTextIndex->weighCharacters(QYSearchEngine::FirstKeys[1]); },
        [&] { fullTextIndex->weighCharacters(QYSearchEngine::FirstKeys[2]); },
        [&] {
            (*documentSlots)[0] = QYSearchEngine::resolveDocumentSlots(titleIndex, filter);
            filter->placeInLibrary(m_library);
        },
        [&] { (*documentSlots)[1] = QYSearchEngine::resolveDocumentSlots(fullTextIndex, filter); },
    });
    m_library.clear();
    if (isCancelled())
        return;
    m_published = m_engine->publishRebuild(m_generation, *this, std::move(titleIndex),
                                           std::move(fullTextIndex), filter, std::move(documentSlots));
    // What the rebuild needed only for a while stays with the process's allocator for later use:
    // handing those pages back one by one (malloc_trim) left the memory around them, the library's
    // snippets among it, slow to reach afterwards, and a search that touches tens of thousands of
    // snippets then took hundreds of ms instead of a few.
}
