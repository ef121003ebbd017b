#pragma once

#include "QuilleryKit/Settings/Defaults.h"

#include <QSizeF>

// Where the user was: the selection of the previous run, the quick-access panel's pane and size,
// the folder last chosen for a gist import, and whether the previous run ended normally.
class StateDefaults final : public Defaults {
public:
    static constexpr QLatin1StringView defaultIdentifier{"StateDefaults"};
    // The shared object (identifier "StateDefaults", kept in a file).
    static StateDefaults& shared();

    explicit StateDefaults(Construction construction);

    // True unless the previous run was still going when the next one started.
    bool didQuitNormally() const;
    void setDidQuitNormally(bool value);
    std::optional<QString> selectedCategoryUUID() const;
    void setSelectedCategoryUUID(const std::optional<QString>& value);
    // Whether the selected node is a shortcut (favourite) rather than the node itself.
    bool selectedCategoryIsShortcut() const;
    void setSelectedCategoryIsShortcut(bool value);
    std::optional<QString> selectedSnippetUUID() const;
    void setSelectedSnippetUUID(const std::optional<QString>& value);
    std::optional<QString> selectedFragmentUUID() const;
    void setSelectedFragmentUUID(const std::optional<QString>& value);
    quint64 assistantDefaultPaneRaw() const;
    void setAssistantDefaultPaneRaw(quint64 value);
    std::optional<QString> githubImportDestinationFolderUUID() const;
    void setGithubImportDestinationFolderUUID(const std::optional<QString>& value);
    // The size in its text form, "{width, height}".
    std::optional<QString> assistantWindowSizeRaw() const;
    void setAssistantWindowSizeRaw(const std::optional<QString>& value);

    // The pane the quick-access panel opens with (stored as assistantDefaultPaneRaw).
    quint64 assistantDefaultPane() const;
    void setAssistantDefaultPane(quint64 value);
    // The size of the quick-access panel (stored as assistantWindowSizeRaw); the zero size when
    // nothing is stored or the text cannot be read.
    QSizeF assistantWindowSize() const;
    void setAssistantWindowSize(const QSizeF& value);

    // The text form of a size, "{350, 600}", and back; text that is not of that form gives the
    // zero size.
    static QString stringFromSize(const QSizeF& size);
    static QSizeF sizeFromString(const QString& text);
};
