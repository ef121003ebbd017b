#pragma once

#include "QuilleryKit/Bus/QYMulticastDelegate.h"
#include "library/QYSnippet.h"

#include <QObject>
#include <QPointer>

class QLineEdit;
class QYSnippetViewController;
class QYStandaloneSnippetWindow;

// The controller of a standalone snippet window: it builds the window around a standalone
// snippet view, shows a snippet in it, keeps the window title with the snippet's and pins the
// window above others. The window keeps it alive until the window closes.
class QYStandaloneSnippetWindowController : public QObject, public QYMulticastDelegate {
    Q_OBJECT
public:
    // Window levels: a pinned window floats above the normal ones.
    static constexpr int normalWindowLevel = 0;
    static constexpr int floatingWindowLevel = 3;
    // Managed, takes part in the window cycle, may tile in full screen.
    static constexpr unsigned collectionBehavior = 0x824;

    QYStandaloneSnippetWindowController();
    ~QYStandaloneSnippetWindowController() override;

    QYStandaloneSnippetWindow* window() const { return m_window; }
    QYSnippetViewController* viewController() const { return m_viewController; }

    // Cascades the window from the point, brings it forward as the key window, loads the snippet
    // at its first fragment and, unless the snippet is untitled, moves the focus to the editor.
    // Answers the point the next window cascades from.
    QPoint showWindowWithSnippet(const QYSnippet::Ptr& snippet, const QPoint& cascadePoint, QObject* sender);

    bool staysOnTop() const { return m_windowLevel == floatingWindowLevel; }
    void setStaysOnTop(bool staysOnTop);
    int windowLevel() const { return m_windowLevel; }
    unsigned windowCollectionBehavior() const { return m_collectionBehavior; }

    // Full screen hides the snippet view's toolbar (its header) and leaving it shows it again.
    void windowWillEnterFullScreen();
    void windowDidExitFullScreen();
    // The inline editor of a fragment tab: a clear background and the theme's selection colours.
    QLineEdit* windowWillReturnFieldEditor(QLineEdit* fieldEditor, QObject* object) const;

    // QYMulticastDelegate
    void snippetTitleDidChange(const QYEventSender& sender, const std::shared_ptr<QYSnippet>& snippet) override;

private:
    void windowDidLoad();
    void updateWindowTitle();
    void applyFieldEditorTheme();

    QPointer<QYStandaloneSnippetWindow> m_window;
    QYSnippetViewController* m_viewController = nullptr;
    int m_windowLevel = normalWindowLevel;
    unsigned m_collectionBehavior = collectionBehavior;
};
