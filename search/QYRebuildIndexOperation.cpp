#include "search/QYRebuildIndexOperation.h"

#include "search/KeywordFilter.h"
#include "search/QYSearchEngine.h"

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

QYRebuildIndexOperation::QYRebuildIndexOperation(QYSearchEngine* engine, std::vector<QYSearchDocument> documents,
                                                 quint64 generation)
    : m_engine(engine), m_documents(std::move(documents)), m_generation(generation) {}

void QYRebuildIndexOperation::main() {
    m_engine->closeIndexes();

    auto titleIndex = std::make_shared<InvertedIndex>(QYSearchEngine::TitleIndexName,
                                                      InvertedIndex::IndexType::Inverted, analysisProperties());
    auto fullTextIndex = std::make_shared<InvertedIndex>(QYSearchEngine::FullTextIndexName,
                                                         InvertedIndex::IndexType::Inverted, analysisProperties());
    auto filter = std::make_shared<KeywordFilter>();

    for (const QYSearchDocument& document : m_documents) {
        if (isCancelled())
            return;
        filter->setDocument(document);
        const QString url = QYSearchEngine::documentURLForUUID(document.UUID);
        if (url.isNull())
            continue; // a snippet whose document cannot be made is skipped
        titleIndex->addDocument(url, document.title);
        fullTextIndex->addDocument(url, document.stringRepresentation);
    }
    // The documents are not needed any more; the snippets they hold may go.
    m_documents.clear();
    titleIndex->flush();
    fullTextIndex->flush();
    m_published = m_engine->publishRebuild(m_generation, *this, std::move(titleIndex), std::move(fullTextIndex),
                                           std::move(filter));
}
