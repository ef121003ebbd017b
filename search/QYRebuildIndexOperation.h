#pragma once

#include "platform/foundation/OperationQueue.h"
#include "search/QYSearchDocument.h"

#include <vector>

class QYSearchEngine;

// One full rebuild of the search engine's indexes, from the documents of every snippet as they
// were when the rebuild was requested. Runs on the engine's queue.
//
// The new indexes are filled out of sight and handed to the engine only when the rebuild ran to
// its end and is still the newest one requested; a cancelled or outdated rebuild leaves nothing
// behind, so readiness always means the newest requested rebuild has completed.
class QYRebuildIndexOperation : public platform::Operation {
public:
    // `library`: the list the documents were made from, in its order.
    QYRebuildIndexOperation(QYSearchEngine* engine, std::vector<QYSearchDocument> documents,
                            QList<QYSnippet::Ptr> library, quint64 generation);

    quint64 generation() const { return m_generation; }
    // Whether this rebuild's indexes were installed (valid once finished).
    bool didPublish() const { return m_published; }

protected:
    void main() override;

private:
    QYSearchEngine* m_engine;
    std::vector<QYSearchDocument> m_documents;
    QList<QYSnippet::Ptr> m_library;
    quint64 m_generation;
    bool m_published = false;
};
