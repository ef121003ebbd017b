/*
 * Keeps the editor's observers and tells them of edits. Tokens count up and are not reused, so the
 * ordered map yields the observers in the order they were added.
 */
#include "editor/Highlighting/SyntaxHighlightingTarget.h"

#include <vector>

SyntaxHighlightingTarget::~SyntaxHighlightingTarget() = default;

int SyntaxHighlightingTarget::addEditingObserver(EditingObserver observer) {
    const int token = m_nextObserverToken++;
    m_observers.emplace(token, std::move(observer));
    return token;
}

void SyntaxHighlightingTarget::removeEditingObserver(int token) {
    m_observers.erase(token);
}

void SyntaxHighlightingTarget::notifyDidProcessEditing(const Editing& editing) {
    // An observer may add or remove observers while it is told.
    std::vector<int> tokens;
    tokens.reserve(m_observers.size());
    for (const auto& entry : m_observers)
        tokens.push_back(entry.first);
    for (int token : tokens) {
        // Looked up again because an earlier observer may have removed this one. Observers added
        // during the round wait for the next edit.
        const auto it = m_observers.find(token);
        if (it != m_observers.end()) {
            // The copy keeps the function alive if the observer removes itself during the call.
            const EditingObserver observer = it->second;
            observer(editing);
        }
    }
}
