#pragma once

#include "markdown/ScrollMap/ScrollSyncGeometry.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class Debouncer;
class QPlainTextEdit;
class QYMarkdownView;
namespace platform {
class OperationQueue;
}

// Keeps the Markdown editor and its preview scrolled to the same place. The scroll maps of the
// editor's text are rebuilt off the main thread (at once after a load or a jump in length, else 2 s
// after the last edit); the editor's top line is mapped to a preview offset, and, when two-way,
// the preview's top element back to editor lines. Scrolls the coordinator or the preview makes
// themselves are not followed back. While the preview lays out new content it is brought back to
// the editor's place, until the reader scrolls it; once the reader has moved the preview (a wheel,
// a key, a find in it), the editor is brought to the preview's place, until the reader scrolls
// the editor.
class QYScrollCoordinator : public QObject {
    Q_OBJECT
public:
    QYScrollCoordinator(QPlainTextEdit* textView, QYMarkdownView* markdownView, QObject* parent = nullptr);
    ~QYScrollCoordinator() override;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isTwoWay() const { return m_twoWay; }
    void setTwoWay(bool twoWay) { m_twoWay = twoWay; }

    void noteWebViewDidLoadNewContent();
    void noteTextViewDidLoadNewContent(const QString& text, bool isIncremental);

    std::optional<scrollsync::Map> scrollMap() const { return m_scrollMap; }
    std::optional<scrollsync::Map> reverseMap() const { return m_reverseMap; }
    qint64 maxLineIndex();
    bool isBuilding() const;

    // The two handlers (public for tests): the editor's top moved to `value`; the preview's top
    // moved to `y` (CSS pixels).
    void textViewDidScroll();
    void markdownViewDidScroll(double y, bool programmatic);

private:
    void followPreviewScroll(double y, bool byDirection);
    void followPreview();
    std::optional<double> previewTargetForEditor();
    void followLeader();
    void followEditor();
    void rebuildScrollDataWithString(const QString& text, bool invalidate);
    void rebuildScrollMapsForString(const QString& text);
    void scrollEditorTo(int value);

    QPlainTextEdit* m_textView;
    QPointer<QYMarkdownView> m_markdownView;
    bool m_enabled = false;
    bool m_twoWay = false;
    bool m_observing = false;
    bool m_scrollingEditor = false;
    // The one the other is kept at the place of: the editor (after a load, a long paste or a
    // scroll of the editor) until the reader scrolls the preview; the preview (after a find in the
    // preview, or once the reader took the preview over) until the reader scrolls the editor.
    enum class Leader { None, Editor, Preview };
    Leader m_leader = Leader::None;
    // The text of a build that waits for the preview's rendering.
    std::optional<QString> m_deferredBuild;
    std::optional<scrollsync::Map> m_scrollMap;
    std::optional<scrollsync::Map> m_reverseMap;
    qsizetype m_lastTextLength = 0;
    // The editor's scroll value when it was last looked at.
    int m_lastEditorValue = 0;
    double m_lastTextScrollViewOffset = -1;
    double m_lastMarkdownScrollViewOffset = -1;
    std::optional<qint64> m_cachedMaxLineIndex;
    std::unique_ptr<platform::OperationQueue> m_operationQueue;
    std::unique_ptr<Debouncer> m_scrollMapDebouncer;
    std::shared_ptr<bool> m_alive;
    QList<QMetaObject::Connection> m_connections;
};
