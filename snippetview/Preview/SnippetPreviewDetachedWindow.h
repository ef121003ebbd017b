#pragma once

#include "QuilleryKit/Bus/QYMulticastDelegate.h"
#include "library/QYSnippet.h"

#include <QWidget>

class QPropertyAnimation;
class SnippetPreviewViewController;

// A torn-off snippet preview: a small frameless, translucent window above the others that keeps
// showing its snippet (matched by UUID), follows its title, language and content on the bus,
// and closes itself, fading out, when the snippet is removed or the library reloads. It moves
// when dragged by its background and resizes from its corner. Any number may be open.
class SnippetPreviewDetachedWindow : public QWidget, public QYMulticastDelegate {
    Q_OBJECT
public:
    static constexpr int fadeMilliseconds = 200;
    static constexpr unsigned collectionBehavior = 0x124;

    SnippetPreviewDetachedWindow(SnippetPreviewViewController* viewController, const QYSnippet::Ptr& snippet,
                                 int contentWidth, int contentHeight);
    ~SnippetPreviewDetachedWindow() override;

    SnippetPreviewViewController* viewController() const { return m_viewController; }
    QString uuid() const { return m_uuid; }
    static bool canBecomeKeyWindow() { return true; }
    static bool canBecomeMainWindow() { return false; }
    // Whether a fade is running before the window really closes.
    bool isClosing() const { return m_closing; }

    // Fades out (at once with reduced motion), then closes.
    void fadeOutAndClose();
    // Who says whether the desktop asks for reduced motion (the system appearance unless set).
    static void setReducedMotionProvider(std::function<bool()> provider);

    // QYMulticastDelegate
    void snippetTitleDidChange(const QYEventSender& sender, const std::shared_ptr<QYSnippet>& snippet) override;
    void snippetsLanguageDidChange(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void snippetContentDidChange(const QYEventSender& sender, const std::shared_ptr<QYSnippet>& snippet) override;
    void snippetsDidRemove(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void applicationDidReloadLibrary(const QYEventSender& sender) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    SnippetPreviewViewController* m_viewController = nullptr;
    QString m_uuid;
    bool m_closing = false;
};
