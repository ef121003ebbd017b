// Detecting the displayed fragment's language and applying it, unless the user moved on.

#include "snippetview/QYSnippetViewController.h"

#include "QuilleryKit/Logging/Logger.h"
#include "editor/LanguageDetection/LanguageDetector.h"

#include <QApplication>
#include <QPointer>

// Remembers the displayed part's UUID and language identifier along with its text, hands the text
// to a detector, and applies the answer only if the same part with the same language is still
// displayed when the answer arrives. An error or an outdated result is only logged. The completion
// runs after each of these outcomes, and at once with a beep when no part is displayed, but it is
// skipped if the controller is gone by then.
void QYSnippetViewController::detectLanguageAndApply(std::function<void()> completion) {
    const QYSnippetPart::Ptr part = displayedPart();
    if (!part) {
        QApplication::beep();
        completion();
        return;
    }
    const QString content = part->content();
    const QString fragmentUUID = part->UUID();
    const QString languageIdentifier = part->language() ? part->language()->identifier() : QString();
    QPointer<QYSnippetViewController> self(this);
    auto apply = [self, fragmentUUID, languageIdentifier, completion](const DetectionOutcome& outcome) {
        if (!self)
            return;
        if (const auto* error = std::get_if<DetectionError>(&outcome)) {
            QY_LOG(error, editor, QStringLiteral("Language detector error: ") + error->description());
        } else {
            const DetectionResult& result = std::get<DetectionResult>(outcome);
            const QYSnippetPart::Ptr shown = self->displayedPart();
            const QString shownLanguage = shown && shown->language() ? shown->language()->identifier() : QString();
            // A part without a language has an empty identifier, so it still matches as long as it
            // has none. A language chosen by hand in the meantime makes the two identifiers
            // differ, and that choice wins.
            if (shown && shown->UUID() == fragmentUUID && shownLanguage == languageIdentifier) {
                const QString identifier = result.preferredLanguage();
                self->setSyntaxColoringMode(QYLanguage::languageWithIdentifier(identifier));
                self->track(QStringLiteral("Detect Language Result"), identifier);
                QY_LOG(debug, editor,
                       QStringLiteral("Language detector result: ") + result.description() +
                           QStringLiteral(", resolved: ") + identifier);
            } else {
                QY_LOG(debug, editor,
                       QStringLiteral("A language detection result is discarded because the snippet or its "
                                      "language has changed."));
            }
        }
        completion();
    };
    if (m_languageDetection)
        m_languageDetection(content, apply);
    else
        LanguageDetector::shared().detect(content, apply);
}
