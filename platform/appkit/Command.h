/*
 * Defines the set of commands as one macro list and expands it into an enum, a count and, in the
 * implementation, a table of spellings, so the three cannot drift apart. A command travels as a
 * CommandId inside the program and as its spelling where text is needed; commandName() and
 * commandNamed() convert between the two. setCommand() puts a command on a menu item, and
 * commandOf() and sendsCommand() read it back. The numeric value is just a position in the list,
 * so it can change when the list does.
 */
#pragma once

#include <QLatin1StringView>
#include <QString>

#include <array>
#include <optional>

// Forward declarations are enough because the header just passes pointers along. A caller that
// hands a QAction* to commandOf() or sendsCommand() has to include <QAction> itself, since the
// conversion to QObject* needs the complete class.
class QAction;
class QObject;

namespace platform {

// Every command a menu item, key, button or link sends, as one typed set. A menu item carries its
// command (setCommand); responders declare and perform commands by these values, never by method
// names. The spelling of each id is the design's selector without its colon: it names the item
// (its object name, for tests and for people reading a widget dump) and is what analytics and
// stored settings carry where they name a command.
#define QUILLERY_COMMANDS(X)                                                                        \
    /* The application menu */                                                                      \
    X(ShowAboutWindow, showAboutWindow)                                                             \
    X(OpenPreferences, openPreferences)                                                             \
    X(ReviewOnAppStore, reviewOnAppStore)                                                           \
    X(InstallAlfredWorkflow, installAlfredWorkflow)                                                 \
    X(Terminate, terminate)                                                                         \
    /* File */                                                                                      \
    X(AddSnippet, addSnippet)                                                                       \
    X(AddSnippetFromClipboard, addSnippetFromClipboard)                                             \
    X(AddSnippetPart, addSnippetPart)                                                               \
    X(AddSnippetPartFromClipboard, addSnippetPartFromClipboard)                                     \
    X(AddFolder, addFolder)                                                                         \
    X(AddNestedFolder, addNestedFolder)                                                             \
    X(AddSmartGroup, addSmartGroup)                                                                 \
    X(OpenImportWindow, openImportWindow)                                                           \
    X(OpenExportWindow, openExportWindow)                                                           \
    X(BrowseBackups, browseBackups)                                                                 \
    X(RestoreFromBackup, restoreFromBackup)                                                         \
    X(SaveLibrary, saveLibrary)                                                                     \
    X(Print, print)                                                                                 \
    /* Edit */                                                                                      \
    X(Undo, undo)                                                                                   \
    X(Redo, redo)                                                                                   \
    X(Cut, cut)                                                                                     \
    X(Copy, copy)                                                                                   \
    X(Paste, paste)                                                                                 \
    X(PasteAndPreserveFormatting, pasteAndPreserveFormatting)                                       \
    X(Delete, delete)                                                                               \
    X(SelectAll, selectAll)                                                                         \
    X(ToggleComment, toggleComment)                                                                 \
    X(FormatCode, formatCode)                                                                       \
    X(PerformFindPanelAction, performFindPanelAction)                                               \
    X(FindInLibrary, findInLibrary)                                                                 \
    /* Snippet */                                                                                   \
    X(CopyCurrentSnippet, copyCurrentSnippet)                                                       \
    X(CopyCurrentSnippetLink, copyCurrentSnippetLink)                                               \
    X(ExportAsHtml, exportAsHtml)                                                                   \
    X(AddNotesField, addNotesField)                                                                 \
    X(AddTagsField, addTagsField)                                                                   \
    X(SetSyntaxColoringMode, setSyntaxColoringMode)                                                 \
    X(ShowNextFragment, showNextFragment)                                                           \
    X(ShowPreviousFragment, showPreviousFragment)                                                   \
    X(MoveFragmentRight, moveFragmentRight)                                                         \
    X(MoveFragmentLeft, moveFragmentLeft)                                                           \
    X(RenameFragment, renameFragment)                                                               \
    X(DeleteFragment, deleteFragment)                                                               \
    /* View */                                                                                      \
    X(ToggleSidebar, toggleSidebar)                                                                 \
    X(ToggleCompactMode, toggleCompactMode)                                                         \
    X(UpdateSortBy, updateSortBy)                                                                   \
    X(ToggleWrap, toggleWrap)                                                                       \
    X(ToggleShowInvisibles, toggleShowInvisibles)                                                   \
    X(SetAlwaysShowNotesField, setAlwaysShowNotesField)                                             \
    X(SetAlwaysShowTagsField, setAlwaysShowTagsField)                                               \
    X(MoveFocusToSidebar, moveFocusToSidebar)                                                       \
    X(MoveFocusToSnippetsList, moveFocusToSnippetsList)                                             \
    X(MoveFocusToEditor, moveFocusToEditor)                                                         \
    X(MoveFocusToPreviewer, moveFocusToPreviewer)                                                   \
    X(ChangeFont, changeFont)                                                                       \
    X(TogglePreview, togglePreview)                                                                 \
    X(UpdateMarkdownPreviewMode, updateMarkdownPreviewMode)                                         \
    X(UpdateMarkdownPreviewModeAndStartPreviewIfNecessary,                                          \
      updateMarkdownPreviewModeAndStartPreviewIfNecessary)                                          \
    X(ToggleSyncScroll, toggleSyncScroll)                                                           \
    X(ToggleTwoWaySyncScroll, toggleTwoWaySyncScroll)                                               \
    /* Format */                                                                                    \
    X(PerformMarkdownFormatAction, performMarkdownFormatAction)                                     \
    X(InsertMarkdownCodeBlock, insertMarkdownCodeBlock)                                             \
    X(InsertMermaidDiagram, insertMermaidDiagram)                                                   \
    X(ShiftLeft, shiftLeft)                                                                         \
    X(ShiftRight, shiftRight)                                                                       \
    X(ConvertIndentationToSpaces, convertIndentationToSpaces)                                       \
    X(ConvertIndentationToTabs, convertIndentationToTabs)                                           \
    X(StripTrailingWhitespace, stripTrailingWhitespace)                                             \
    X(DuplicateSelectedLines, duplicateSelectedLines)                                               \
    /* History */                                                                                   \
    X(GoBack, goBack)                                                                               \
    X(GoForward, goForward)                                                                         \
    /* Window */                                                                                    \
    X(PerformMiniaturize, performMiniaturize)                                                       \
    X(PerformZoom, performZoom)                                                                     \
    X(MakeKeyAndOrderFront, makeKeyAndOrderFront)                                                   \
    X(SwitchToFragment, switchToFragment)                                                           \
    X(OpenMainWindow, openMainWindow)                                                               \
    /* Help */                                                                                      \
    X(OpenWithTag, openWithTag)                                                                     \
    X(ShowWhatsNew, showWhatsNew)                                                                   \
    X(SubmitFeedback, submitFeedback)                                                               \
    X(ShowLanguagesPreferences, showLanguagesPreferences)                                           \
    /* The snippet view's own menus and buttons */                                                  \
    X(OpenInNewWindow, openInNewWindow)                                                             \
    X(DetectLanguage, detectLanguage)                                                               \
    X(ZoomEditor, zoomEditor)                                                                       \
    X(ExportHTML, exportHTML)                                                                       \
    X(RenamePart, renamePart)                                                                       \
    X(DeletePart, deletePart)                                                                       \
    X(MovePart, movePart)                                                                           \
    X(CopyFragmentLink, copyFragmentLink)                                                           \
    X(TogglePinWindowToTop, togglePinWindowToTop)                                                   \
    X(SelectFileAttachments, selectFileAttachments)                                                 \
    /* The sidebar's context menu */                                                                \
    X(Rename, rename)                                                                               \
    X(EditSmartGroup, editSmartGroup)                                                               \
    X(Duplicate, duplicate)                                                                         \
    X(ChangeIcon, changeIcon)                                                                       \
    X(CreateShortcut, createShortcut)                                                               \
    X(SetDefaultLanguage, setDefaultLanguage)                                                       \
    X(SortOptionsDidUpdate, sortOptionsDidUpdate)                                                   \
    /* The snippet list's context menu and its search options */                                   \
    X(CopyLink, copyLink)                                                                           \
    X(Pin, pin)                                                                                     \
    X(MoveSnippets, moveSnippets)                                                                   \
    X(ChangeLanguage, changeLanguage)                                                               \
    X(OpenInGitHub, openInGitHub)                                                                   \
    X(CreateGist, createGist)                                                                       \
    X(UpdateGist, updateGist)                                                                       \
    X(UnlinkWithGitHub, unlinkWithGitHub)                                                           \
    X(SortOptionDidUpdate, sortOptionDidUpdate)                                                     \
    X(ToggleIncludeSnippetFromSubfolders, toggleIncludeSnippetFromSubfolders)                       \
    X(UpdateSearchScope, updateSearchScope)                                                         \
    X(InsertFilter, insertFilter)

// An enumerator's value is its position in QUILLERY_COMMANDS, counted from 0: ShowAboutWindow is
// 0, OpenPreferences 1, Terminate 4 and AddSnippet 5. The name table and allCommands() rely on
// that, so explicit values or gaps here would break them. An entry put into the middle of the list
// shifts the values after it, so a number kept beyond one build could come to mean another
// command; the spelling is the form to store.
enum class CommandId : int {
// Takes the id and drops the spelling, which is why a spelling may be a C++ keyword: Delete
// becomes an enumerator, while delete is used as text by the name table. The id has to be a
// unique, valid identifier or the enum does not compile. This helper is undefined right after use
// to keep it out of the including files; QUILLERY_COMMANDS stays defined because the
// implementation expands it again.
#define QUILLERY_COMMAND_ENUM(id, name) id,
    // The list applies the macro named here to its entries in turn, giving ShowAboutWindow,
    // OpenPreferences, and so on, with a trailing comma that an enum allows. The list is one
    // logical line held together by backslashes: an entry added without one ends the macro early,
    // and a line comment inside it would swallow the entries that follow, so its headings are
    // block comments.
    QUILLERY_COMMANDS(QUILLERY_COMMAND_ENUM)
#undef QUILLERY_COMMAND_ENUM
};

// Each entry adds +1, so a list of three would expand to 0 +1 +1 +1, which is 3; the semicolon on
// its own line closes the declaration after the last term. Being constexpr, the count can size the
// array of allCommands() and check the name table at compile time. It is a constant of its own and
// not a last enumerator, so a switch over CommandId has no extra case. Listed commands run from 0
// to CommandCount - 1.
inline constexpr int CommandCount = 0
#define QUILLERY_COMMAND_COUNT(id, name) +1
    QUILLERY_COMMANDS(QUILLERY_COMMAND_COUNT)
#undef QUILLERY_COMMAND_COUNT
    ;

// Every command, in declaration order.
const std::array<CommandId, CommandCount>& allCommands();

// The command's spelling ("addSnippet"), and the command a spelling names.
QLatin1StringView commandName(CommandId command);
// The match is exact and case-sensitive: "addSnippet" gives AddSnippet, while "AddSnippet" or
// "addSnippet:" gives nullopt. Some close spellings stand for separate commands, such as
// exportAsHtml and exportHTML, or sortOptionsDidUpdate and sortOptionDidUpdate. After a spelling
// changes, text stored under the old one is no longer recognized. Spellings must stay unique,
// because the lookup table keeps one command per string and a later duplicate would replace the
// earlier one.
std::optional<CommandId> commandNamed(const QString& name);

// The command a menu item sends. Setting it also names the item after the command.
void setCommand(QAction* item, CommandId command);
// Accepts any QObject, not just an action, and reads the property that setCommand() writes. The
// result is nullopt for a null pointer, for an object that was never given a command and for a
// stored number outside the list. The object name plays no part: renaming an item leaves its
// command as it was. Test the optional before using its value, since 0 is a real command and
// cannot double as "none".
std::optional<CommandId> commandOf(const QObject* item);
// Answers whether an item carries one particular command, without the caller having to unpack the
// optional. A null item or one without a command gives false, whatever command is asked about. It
// just compares; nothing is performed and the item stays unchanged.
inline bool sendsCommand(const QObject* item, CommandId command) {
    // An optional equals a plain value when it holds one and the two match. An item set to Copy
    // gives true for Copy and false for Paste, and an empty optional differs even from
    // ShowAboutWindow, whose value is 0.
    return commandOf(item) == command;
}

} // namespace platform
