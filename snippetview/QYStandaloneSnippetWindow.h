#pragma once

#include "library/QYSnippet.h"

#include <QPoint>
#include <QWidget>

// A separate window showing one snippet. Until the snippet editor can stand in it, the window is
// titled with the snippet and shows its first fragment as read-only text.
class QYStandaloneSnippetWindow : public QWidget {
    Q_OBJECT
public:
    // Opens the snippet in a new window cascaded from `cascadePoint` (the zero point for the first
    // window) and answers the point the next window cascades from.
    static QPoint openNewWindowForSnippet(const QYSnippet::Ptr& snippet, const QPoint& cascadePoint,
                                          QObject* sender);

    explicit QYStandaloneSnippetWindow(const QYSnippet::Ptr& snippet, QWidget* parent = nullptr);
    QYSnippet::Ptr snippet() const { return m_snippet; }

private:
    QYSnippet::Ptr m_snippet;
};
