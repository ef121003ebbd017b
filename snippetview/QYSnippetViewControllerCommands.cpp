// The commands of the snippet view: fragments, the add and more menus, sharing, copying, zoom,
// the language picker and menu validation.

#include "snippetview/QYSnippetViewController.h"
#include "snippetview/QYStandaloneSnippetWindow.h"
#include "snippetview/QYStandaloneSnippetWindowController.h"

#include "QuilleryKit/AppShell/FeatureService.h"
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/MainWindowProvider.h"
#include "QuilleryKit/UI/Views/ToolbarDelayedPulldownButton.h"
#include "QuilleryKit/UI/Views/ToolbarPulldownButton.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "editor/TextView/TextViewAdditions.h"
#include "library/QYDataCenter.h"
#include "markdown/UI/QYMarkdownView.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/FontManager.h"
#include "platform/appkit/MenuCommandRouter.h"
#include "platform/foundation/DispatchQueue.h"
#include "services/AnalyticsManager.h"
#include "services/RemoteDefaults.h"
#include "snippetview/ComboMenu/ComboMenu.h"
#include "snippetview/Controls/QYSnippetTitleField.h"
#include "snippetview/QYPartSelectorView.h"
#include "snippetview/QYSnippetNotesView.h"
#include "snippetview/QYTagView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>

#include <type_traits>

using namespace std::chrono_literals;

namespace {

// Builds the snippet view's menus and runs, validates and tracks the commands behind them. A menu
// item carries a command id and, where needed, a tag or a fragment index; the command methods read
// these back from their sender, and validateCommand uses the same values to decide whether an item
// is enabled. Changes to the order or number of fragments share one path: copy the parts list,
// change it, set it on the snippet, select an index and send the content update events. Questions
// and failures are shown through m_alertRunner. The menus must be built before methods that fill
// or open them are used.
int tagOf(const QObject* item) {
    return item ? item->property("tag").toInt() : 0;
}

// The fragment index a menu item carries.
qint64 indexOf(const QObject* item) {
    // An action without data gives -1. Converting the unset value directly would give 0, which is
    // the index of the first fragment.
    if (const auto* action = qobject_cast<const QAction*>(item))
        if (action->data().isValid())
            return action->data().toLongLong();
    return -1;
}

using platform::CommandId;

// An item of the view's own menus. It carries its command (validation tells the items apart by
// it); choosing the item calls the method, with the item as sender when it takes one.
template <typename Method>
QAction* addCommand(QMenu* menu, const QString& title, CommandId command,
                    QYSnippetViewController* receiver, Method method, int tag = -1) {
    QAction* action = menu->addAction(title);
    platform::setCommand(action, command);
    // A negative tag is not stored, and tagOf then reads 0, just as for an item tagged 0. Code
    // that must tell the two apart has to ask whether the property is valid.
    if (tag >= 0)
        action->setProperty("tag", tag);
    // The receiver is also the context of the connection, so the connection ends with the view.
    // The choice between the two calls is made at compile time, because only one of them compiles
    // for a given method type.
    QObject::connect(action, &QAction::triggered, receiver, [receiver, action, method] {
        if constexpr (std::is_invocable_v<Method, QYSnippetViewController*, QObject*>)
            (receiver->*method)(action);
        else
            (receiver->*method)();
    });
    return action;
}

// A sheet is a visible, window-modal window that is a direct child of the given one, such as the
// file dialog that the attachment steps open. A null window has no sheet.
bool windowHasSheet(QWidget* window) {
    if (!window)
        return false;
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isWindow() && child->isVisible() && child->windowModality() == Qt::WindowModal)
            return true;
    return false;
}

// What the alert of a share that did not reach the mail program says.
QString noMailProgramReason() {
    return QYLocalizedString("No application is set to send e-mail.");
}
QString mailNotOpenedReason() {
    return QYLocalizedString("The desktop could not open a new e-mail message.");
}

// Hands a mailto: address to the desktop's opener (xdg-open) and answers, on the main thread, with
// an empty text once the mail program was reached or with the reason it was not. The opener says
// so by its exit status only (3: nothing on this desktop handles the address). Where it runs the
// mail program in the foreground it ends only when that program does: an opener still running
// after a few seconds has reached it, and is left to run (never waited for).
void openMailURL(const QUrl& url, std::function<void(const QString& failure)> completion) {
    // Owned by the application, so that it outlives the view that asked.
    auto* opener = new QProcess(QCoreApplication::instance());
    // Three events can give the answer: the opener ending, failing to start, or the timer. Their
    // handlers hold copies of the same lambda, so the flag is shared between them, and only the
    // first to arrive calls the completion.
    auto answered = std::make_shared<bool>(false);
    const auto answer = [answered, completion](const QString& failure) {
        // An opener still running at quit is stopped with the program: that is no failure to tell.
        if (*answered || QCoreApplication::closingDown())
            return;
        *answered = true;
        completion(failure);
    };
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, answer](int code, QProcess::ExitStatus status) {
                         opener->deleteLater();
                         // Only a normal exit with code 0 counts as success. Code 3 gives the
                         // missing program as the reason; other codes and a crash give the general
                         // one.
                         if (status == QProcess::NormalExit && code == 0)
                             answer(QString());
                         else
                             answer(status == QProcess::NormalExit && code == 3 ? noMailProgramReason()
                                                                                 : mailNotOpenedReason());
                     });
    // Only a failed start is handled here, since QProcess emits no finished signal for it. A crash
    // is followed by finished, and is answered there.
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, answer, url](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        opener->deleteLater();
        // No xdg-open here: the desktop's own way of opening addresses is the last one tried.
        answer(QDesktopServices::openUrl(url) ? QString() : mailNotOpenedReason());
    });
    // After ten seconds without an answer the mail program counts as reached. The timer is bound
    // to the opener, so it lapses once that has been deleted.
    QTimer::singleShot(10s, opener, [answer] { answer(QString()); });
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    // What the opener says goes to the program's own error output, as it did before.
    opener->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The address is passed as a single argument with no shell in between, and fully encoded, so
    // spaces and line breaks in the text do not split it.
    opener->start(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

} // namespace

// Creates the add, more and fragment menus. It needs m_addButton and m_moreButton to exist, and
// has to come before setUpAttachments, which appends to m_addMenu.
void QYSnippetViewController::buildMenus() {
    m_addMenu = new QMenu(this);
    addCommand(m_addMenu, QYLocalizedString("Add Tags"), CommandId::AddTagsField, this,
               &QYSnippetViewController::addTagsField);
    addCommand(m_addMenu, QYLocalizedString("Add Notes"), CommandId::AddNotesField, this,
               &QYSnippetViewController::addNotesField);
    addCommand(m_addMenu, QYLocalizedString("New Fragment"), CommandId::AddSnippetPart, this,
               &QYSnippetViewController::addSnippetPart);
    addCommand(m_addMenu, QYLocalizedString("New Fragment from Clipboard"), CommandId::AddSnippetPartFromClipboard,
               this, &QYSnippetViewController::addSnippetPartFromClipboard);
    // Titles and enabled states are worked out at each opening, because they depend on what is
    // visible and on display at that time: with the notes already shown, "Add Notes" reads "Edit
    // Notes".
    connect(m_addMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : m_addMenu->actions()) {
            if (platform::sendsCommand(action, CommandId::AddNotesField))
                action->setText(isNotesViewVisible() ? QYLocalizedString("Edit Notes")
                                                     : QYLocalizedString("Add Notes"));
            else if (platform::sendsCommand(action, CommandId::AddTagsField))
                action->setText(isTagViewVisible() ? QYLocalizedString("Edit Tags")
                                                   : QYLocalizedString("Add Tags"));
            action->setEnabled(validateMenuItem(action));
        }
    });
    m_addButton->setPulldownMenu(m_addMenu);

    m_moreMenu = new QMenu(this);
    addCommand(m_moreMenu, QYLocalizedString("Open in New Window"), CommandId::OpenInNewWindow, this,
               &QYSnippetViewController::openInNewWindow);
    addCommand(m_moreMenu, QYLocalizedString("Detect Language"), CommandId::DetectLanguage, this,
               &QYSnippetViewController::detectLanguage);
    QAction* wrap = addCommand(m_moreMenu, QYLocalizedString("Soft Wrap"), CommandId::ToggleWrap, this,
                               &QYSnippetViewController::toggleWrap);
    // Being checkable, the item flips its own mark before it is triggered, and toggleWrap relies
    // on this when it takes the mark as the new setting.
    wrap->setCheckable(true);
    m_moreMenu->addSeparator();
    // These four items share one command and differ only in their tag, which zoomEditor and
    // validateCommand use to tell them apart.
    addCommand(m_moreMenu, QYLocalizedString("Bigger"), CommandId::ZoomEditor, this,
               &QYSnippetViewController::zoomEditor, ZoomBigger);
    addCommand(m_moreMenu, QYLocalizedString("Smaller"), CommandId::ZoomEditor, this,
               &QYSnippetViewController::zoomEditor, ZoomSmaller);
    addCommand(m_moreMenu, QYLocalizedString("Actual Size"), CommandId::ZoomEditor, this,
               &QYSnippetViewController::zoomEditor, ZoomActualSize);
    addCommand(m_moreMenu, QYLocalizedString("Font"), CommandId::ZoomEditor, this,
               &QYSnippetViewController::zoomEditor, ZoomFontPanel);
    m_moreMenu->addSeparator();
    addCommand(m_moreMenu, QYLocalizedString("Export HTML…"), CommandId::ExportHTML, this,
               &QYSnippetViewController::exportHTML);
    connect(m_moreMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : m_moreMenu->actions()) {
            // The mark is read from the settings again, since toggleWrap can also change them
            // without this item being the sender.
            if (platform::sendsCommand(action, CommandId::ToggleWrap))
                action->setChecked(QYUserDefaults::standardUserDefaults().useSoftWrap());
            if (!action->isSeparator())
                action->setEnabled(validateMenuItem(action));
        }
    });
    m_moreButton->setMenu(m_moreMenu);

    // These items act on the fragment that was clicked, not on the displayed one. They hold no
    // index yet; updateFragmentsMenuTitles gives them one each time the menu opens.
    m_fragmentsContextualMenu = new QMenu(this);
    addCommand(m_fragmentsContextualMenu, QYLocalizedString("Rename"), CommandId::RenamePart, this,
               &QYSnippetViewController::renamePart);
    addCommand(m_fragmentsContextualMenu, QYLocalizedString("Delete"), CommandId::DeletePart, this,
               &QYSnippetViewController::deletePart);
    m_fragmentsContextualMenu->addSeparator();
    addCommand(m_fragmentsContextualMenu, QYLocalizedString("Move Right"), CommandId::MovePart, this,
               &QYSnippetViewController::movePart, MoveRight);
    addCommand(m_fragmentsContextualMenu, QYLocalizedString("Move Left"), CommandId::MovePart, this,
               &QYSnippetViewController::movePart, MoveLeft);
    m_fragmentsContextualMenu->addSeparator();
    addCommand(m_fragmentsContextualMenu, QYLocalizedString("Copy Link"), CommandId::CopyFragmentLink, this,
               &QYSnippetViewController::copyFragmentLink);
    connect(m_fragmentsContextualMenu, &QMenu::aboutToShow, this,
            &QYSnippetViewController::updateFragmentsMenuTitles);
}

void QYSnippetViewController::buildPreviewModeMenu() {
    m_previewModeMenu = new QMenu(this);
    m_previewModeMenu->setObjectName(QStringLiteral("previewModeMenu"));
    // The tag tells the two modes apart: 1 for editor and preview, 0 for the preview alone. The 0
    // is stored explicitly, so here the property is valid.
    QAction* beside = addCommand(m_previewModeMenu, QYLocalizedString("Editor and Preview"),
                                 CommandId::UpdateMarkdownPreviewMode, this,
                                 &QYSnippetViewController::updateMarkdownPreviewMode, 1);
    QAction* alone = addCommand(m_previewModeMenu, QYLocalizedString("Preview Only"), CommandId::UpdateMarkdownPreviewMode,
                                this, &QYSnippetViewController::updateMarkdownPreviewMode, 0);
    for (QAction* item : {beside, alone})
        item->setCheckable(true);
    connect(m_previewModeMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : m_previewModeMenu->actions())
            action->setEnabled(validateMenuItem(action));
    });
    // The menu is complete without a button; only opening it with a right click needs one.
    if (!m_previewButton)
        return;
    // Qt emits customContextMenuRequested only under this policy. The position arrives in the
    // button's coordinates, so it is mapped to the screen before the menu pops up.
    m_previewButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_previewButton, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        m_previewModeMenu->popup(m_previewButton->mapToGlobal(position));
    });
}

void QYSnippetViewController::updateFragmentsMenuTitles() {
    // A negative column means that no fragment was clicked, and the items are then left as they
    // are.
    const qint64 column = m_partSelectorView->clickedColumn();
    if (column < 0)
        return;
    const QString title = localizedQuoted(titleOfPartAtIndex(column));
    for (QAction* action : m_fragmentsContextualMenu->actions()) {
        if (action->isSeparator())
            continue;
        // The index has to be in place before the item is validated, because the check for moving
        // left or right reads it.
        action->setData(column);
        if (platform::sendsCommand(action, CommandId::RenamePart))
            action->setText(QYLocalizedString("Rename %@").replace(QStringLiteral("%@"), title));
        else if (platform::sendsCommand(action, CommandId::DeletePart))
            action->setText(QYLocalizedString("Delete %@…").replace(QStringLiteral("%@"), title));
        action->setEnabled(validateMenuItem(action));
    }
}

// ===== Fragment selector data =====

qint64 QYSnippetViewController::numberOfParts() {
    return m_displayedSnippet ? m_displayedSnippet->partsCount() : 0;
}

QString QYSnippetViewController::titleOfPartAtIndex(qint64 index) {
    const QYSnippetPart::Ptr part = m_displayedSnippet ? m_displayedSnippet->fragmentAtIndex(index) : nullptr;
    return part ? part->title() : QString();
}

void QYSnippetViewController::setTitleForPartAtIndex(qint64 index, const QString& title) {
    if (!m_displayedSnippet)
        return;
    if (const QYSnippetPart::Ptr part = m_displayedSnippet->fragmentAtIndex(index)) {
        part->setTitle(title);
        sendSnippetContentUpdateEvents();
    }
}

void QYSnippetViewController::userDidClickPartAtIndex(qint64 index) {
    // A click on the fragment already on display is ignored, so it is not selected a second time.
    if (index != m_displayedPartIndex)
        selectSnippetPartAtIndex(index);
}

// ===== Fragment commands =====

QString QYSnippetViewController::titleForAddedSnippetPart(const QString& base, const QStringList& titles) {
    // A free base name is used as it is. Otherwise the first unused number from 2 up is appended:
    // beside "Fragment" and "Fragment 2" the new one is "Fragment 3", while beside "Fragment" and
    // "Fragment 3" it is "Fragment 2". The comparison is case-sensitive.
    if (!titles.contains(base))
        return base;
    for (qint64 number = 2;; ++number) {
        const QString candidate = QStringLiteral("%1 %2").arg(base).arg(number);
        if (!titles.contains(candidate))
            return candidate;
    }
}

QString QYSnippetViewController::titleForAddedSnippetPartWithBaseName(const QString& base) const {
    QStringList titles;
    if (m_displayedSnippet)
        for (const QYSnippetPart::Ptr& part : m_displayedSnippet->parts())
            titles.append(part->title());
    return titleForAddedSnippetPart(base, titles);
}

QString QYSnippetViewController::commandSource(QObject* sender) const {
    // How the user got here, from the event being handled: an item chosen with the mouse that
    // also has a key is still a mouse choice.
    const platform::Application& application = platform::Application::shared();
    // The order of the tests matters: a menu bar command chosen by its key counts as a shortcut,
    // because the key event is looked at before the sender.
    if (application.currentEventIsKeyEvent())
        return QStringLiteral("Keyboard Shortcut");
    if (sender && sender == platform::MenuCommandRouter::shared().applicationTargetObject())
        return QStringLiteral("Menubar Menu");
    if (application.currentEventIsLeftMouseUp())
        return QStringLiteral("More Menu");
    return QStringLiteral("Unknown");
}

void QYSnippetViewController::addSnippetPart(QObject* sender) {
    if (!m_displayedSnippet)
        return;
    // No content is passed, so setContent is not called and the fragment keeps what it was created
    // with. The clipboard variant always passes a string, which is empty when the clipboard holds
    // no text.
    addSnippetPartWithTitle(QString(), std::nullopt, commandSource(sender), QStringLiteral("Empty"));
    updatePartSelector();
}

void QYSnippetViewController::addSnippetPartFromClipboard(QObject* sender) {
    if (!m_displayedSnippet)
        return;
    addSnippetPartWithTitle(QString(), QApplication::clipboard()->text(), commandSource(sender),
                            QStringLiteral("Clipboard"));
    updatePartSelector();
}

void QYSnippetViewController::addSnippetPartWithTitle(const QString& title,
                                                      const std::optional<QString>& content,
                                                      const QString& analyticsAction,
                                                      const QString& analyticsSource) {
    if (!m_displayedSnippet)
        return;
    // An empty title asks for a generated one, based on the localised word for a fragment and
    // numbered against the titles already in use.
    const QString name =
        title.isEmpty() ? titleForAddedSnippetPartWithBaseName(QYLocalizedString("Fragment")) : title;
    auto part = std::make_shared<QYSnippetPart>(name, m_displayedSnippet->UUID());
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    // The folder's default language is used when there is one. Without a data center, or with no
    // default for the folder, the fragment starts as plain text.
    const QString folderLanguage =
        store ? store->defaultLanguageIdentifierForFolderUUID(m_displayedSnippet->folderUUID()) : QString();
    part->setLanguage(folderLanguage.isEmpty() ? QYLanguage::plainTextLanguage()
                                               : QYLanguage::languageWithIdentifier(folderLanguage));
    if (content)
        part->setContent(*content);
    // The new fragment goes last. The list has to be set on the snippet before the selector is
    // refreshed and the index selected: with two fragments the new one gets index 2, which does
    // not exist until then.
    QList<QYSnippetPart::Ptr> parts = m_displayedSnippet->parts();
    parts.append(part);
    m_displayedSnippet->setParts(parts);
    updatePartSelector();
    selectSnippetPartAtIndex(parts.size() - 1);
    sendSnippetContentUpdateEvents();
    track(QStringLiteral("Create Fragment"), analyticsAction,
          {{QStringLiteral("Content"), analyticsSource},
           {QStringLiteral("Default Language"),
            folderLanguage.isEmpty() ? QStringLiteral("(null)") : folderLanguage}});
}

void QYSnippetViewController::deletePart(QObject* sender) {
    // The index comes from the sender's data, so a sender that is not an action, or that carries
    // no index, gives -1.
    const qint64 index = indexOf(sender);
    const QYSnippetPart::Ptr part = m_displayedSnippet ? m_displayedSnippet->fragmentAtIndex(index) : nullptr;
    if (!part) {
        QApplication::beep();
        return;
    }
    // A snippet keeps at least one fragment. The refusal is explained here at once, before any
    // question about deleting is asked.
    if (m_displayedSnippet->partsCount() < 2) {
        QMessageBox* alert =
            AlertQuillery::informativeWithMessage(QYLocalizedString("The last fragment couldn’t be deleted."),
                                                  QString(), AlertQuillery::okButtonTitle(), this);
        m_alertRunner(alert);
        alert->deleteLater();
        return;
    }
    QPointer<QYSnippetViewController> self(this);
    const QString message = QYLocalizedString("Are you sure you want to delete %@?")
                                .replace(QStringLiteral("%@"), localizedQuoted(part->title()));
    // The question is put 100 ms later, from the event loop. By then the sender may be gone, as
    // the local action of deleteFragment is, so the fragment itself is captured and not the sender
    // or the index.
    QTimer::singleShot(100, this, [self, message, part] {
        if (!self || !self->m_displayedSnippet)
            return;
        QMessageBox* alert = AlertQuillery::reaffirmDestructiveWithMessage(
            message, AlertQuillery::standardCannotUndoText(), AlertQuillery::deleteButtonTitle(),
            AlertQuillery::cancelButtonTitle(), self.data());
        const int response = self->m_alertRunner(alert);
        alert->deleteLater();
        if (!self || response != AlertQuillery::FirstButtonReturn || !self->m_displayedSnippet)
            return;
        // The position is looked up again, since fragments may have moved while the question was
        // open. If the fragment is no longer in the displayed snippet the result is -1 and nothing
        // is deleted.
        const qint64 index = self->m_displayedSnippet->parts().indexOf(part);
        if (index >= 0)
            self->performDeletePart(index);
    });
}

void QYSnippetViewController::performDeletePart(qint64 index) {
    // The bounds and the minimum of two are checked again here, so the list is never emptied
    // whatever index a caller passes.
    if (!m_displayedSnippet || index < 0 || index >= m_displayedSnippet->partsCount() ||
        m_displayedSnippet->partsCount() < 2)
        return;
    // Title editing is ended before the list changes, because the columns after the deleted one
    // shift and an open editor would no longer match its fragment.
    m_partSelectorView->abortEditing();
    QList<QYSnippetPart::Ptr> parts = m_displayedSnippet->parts();
    parts.removeAt(index);
    m_displayedSnippet->setParts(parts);
    updatePartSelector();
    // The fragment that moves into the gap is selected, or the new last one if there is none. Of
    // A, B and C, deleting B at 1 selects C, now at 1; deleting C at 2 selects B at 1.
    selectSnippetPartAtIndex(index < parts.size() ? index : parts.size() - 1);
    sendSnippetContentUpdateEvents();
    track(QStringLiteral("Delete Fragment"), QString());
}

void QYSnippetViewController::deleteFragment() {
    // deletePart takes its index from an action, so a temporary one carries the displayed index to
    // it. It may live on the stack because deletePart reads it before returning and does not keep
    // it.
    QAction carrier;
    carrier.setSeparator(true);
    carrier.setData(m_displayedPartIndex);
    deletePart(&carrier);
}

void QYSnippetViewController::renamePart(QObject* sender) {
    m_partSelectorView->beginEditingPartAtIndex(indexOf(sender));
}

void QYSnippetViewController::renameFragment() {
    // Unlike renamePart, this has no menu item to supply an index, so it edits the displayed
    // fragment. It beeps when the selector is hidden or a sheet is open on the view's own window.
    if (!isPartSelectorVisible() || ownWindowHasSheet()) {
        QApplication::beep();
        return;
    }
    m_partSelectorView->beginEditingPartAtIndex(m_displayedPartIndex);
}

void QYSnippetViewController::movePart(QObject* sender) {
    const QYSnippetPart::Ptr part =
        m_displayedSnippet ? m_displayedSnippet->fragmentAtIndex(indexOf(sender)) : nullptr;
    if (!part) {
        QApplication::beep();
        return;
    }
    // Every tag other than MoveRight moves the fragment to the left.
    if (tagOf(sender) == MoveRight)
        moveFragmentRight(part);
    else
        moveFragmentLeft(part);
}

void QYSnippetViewController::moveFragmentRight(const QYSnippetPart::Ptr& fragment) {
    if (!m_displayedSnippet)
        return;
    QList<QYSnippetPart::Ptr> parts = m_displayedSnippet->parts();
    // A null fragment stands for the displayed one. The last fragment cannot go further right, and
    // an unknown one gives -1; both leave the order as it is.
    const qint64 index = fragment ? parts.indexOf(fragment) : m_displayedPartIndex;
    if (index < 0 || index >= parts.size() - 1)
        return;
    // The displayed fragment is noted before the move so that the selection follows it and not its
    // index. With B displayed in A, B, C, moving A right gives B, A, C, and B is selected at 0.
    const QYSnippetPart::Ptr displayed = displayedPart();
    parts.move(index, index + 1);
    m_displayedSnippet->setParts(parts);
    selectSnippetPartAtIndex(parts.indexOf(displayed));
    sendSnippetContentUpdateEvents();
}

void QYSnippetViewController::moveFragmentLeft(const QYSnippetPart::Ptr& fragment) {
    if (!m_displayedSnippet)
        return;
    QList<QYSnippetPart::Ptr> parts = m_displayedSnippet->parts();
    const qint64 index = fragment ? parts.indexOf(fragment) : m_displayedPartIndex;
    // The mirror of the move to the right: the first fragment has nowhere to go, so index 0 is
    // turned away together with -1.
    if (index <= 0 || index >= parts.size())
        return;
    // As in the other direction, the display stays with its fragment: with B shown in A, B, C,
    // moving C left gives A, C, B, and B is selected at 2.
    const QYSnippetPart::Ptr displayed = displayedPart();
    parts.move(index, index - 1);
    m_displayedSnippet->setParts(parts);
    selectSnippetPartAtIndex(parts.indexOf(displayed));
    sendSnippetContentUpdateEvents();
}

// The form taken by commands. The sender is ignored, and the null pointer makes the other overload
// use the displayed fragment.
void QYSnippetViewController::moveFragmentRight(QObject*) {
    moveFragmentRight(QYSnippetPart::Ptr());
}

void QYSnippetViewController::moveFragmentLeft(QObject*) {
    moveFragmentLeft(QYSnippetPart::Ptr());
}

void QYSnippetViewController::showNextFragment() {
    if (!m_displayedSnippet)
        return;
    // Wraps around at the end: of three fragments, index 2 is followed by 0. With a single
    // fragment the index stays 0.
    selectSnippetPartAtIndex(
        m_displayedPartIndex + 1 >= m_displayedSnippet->partsCount() ? 0 : m_displayedPartIndex + 1);
}

void QYSnippetViewController::showPreviousFragment() {
    if (!m_displayedSnippet)
        return;
    // Wraps the other way: of three fragments, index 0 is preceded by 2.
    selectSnippetPartAtIndex(m_displayedPartIndex <= 0 ? m_displayedSnippet->partsCount() - 1
                                                       : m_displayedPartIndex - 1);
}

void QYSnippetViewController::switchToSnippetPart(const QYSnippetPart::Ptr& fragment) {
    window()->raise();
    window()->activateWindow();
    if (m_displayedSnippet && fragment) {
        // The window comes to the front even when the fragment is not in the displayed snippet;
        // only the change of selection depends on finding it.
        const qint64 index = m_displayedSnippet->parts().indexOf(fragment);
        if (index >= 0)
            selectSnippetPartAtIndex(index);
    }
}

// ===== Add and more menus =====

void QYSnippetViewController::addTagsField(QObject*) {
    if (!m_displayedSnippet)
        return;
    const int height = properHeightForTagView();
    m_tagView->show();
    // The flag stays set for one second and is cleared by a timer. The timer is bound to the view
    // and tests the guarded pointer, so a view closed within that second is not touched.
    m_tagsFieldAnimating = true;
    m_tagContainer->setFixedHeight(height);
    m_tagView->setFocus(Qt::OtherFocusReason);
    QPointer<QYSnippetViewController> self(this);
    QTimer::singleShot(1000, this, [self] {
        if (self)
            self->m_tagsFieldAnimating = false;
    });
    m_tagView->update();
    // The tag view is passed as visible outright, while the state of the other two areas is asked
    // for. addNotesField does the same for the notes.
    updateTextViewInset(isPartSelectorVisible(), isNotesViewVisible(), true);
}

void QYSnippetViewController::addNotesField(QObject*) {
    if (!m_displayedSnippet)
        return;
    const int height = properHeightForNotesArea();
    m_notesView->show();
    // Marks the opening of the notes area for one second, in the same way as addTagsField does for
    // the tags, but with a flag of its own so that the two can overlap.
    m_notesFieldAnimating = true;
    m_notesViewContainer->setFixedHeight(height);
    m_notesView->setFocus(Qt::OtherFocusReason);
    QPointer<QYSnippetViewController> self(this);
    QTimer::singleShot(1000, this, [self] {
        if (self)
            self->m_notesFieldAnimating = false;
    });
    m_notesViewContainer->update();
    updateTextViewInset(isPartSelectorVisible(), true, isTagViewVisible());
}

// Tags already on show only get the focus; otherwise addTagsField opens them and sets the focus
// itself.
void QYSnippetViewController::addOrEditTags() {
    if (isTagViewVisible())
        m_tagView->setFocus(Qt::OtherFocusReason);
    else
        addTagsField();
}

void QYSnippetViewController::addOrEditNotes() {
    if (isNotesViewVisible())
        m_notesView->setFocus(Qt::OtherFocusReason);
    else
        addNotesField();
}

void QYSnippetViewController::showMoreMenu(QObject*) {
    // The menu opens four pixels below the button's lower edge, in screen coordinates.
    m_moreMenu->popup(m_moreButton->mapToGlobal(QPoint(0, m_moreButton->height() + 4)));
}

void QYSnippetViewController::openInNewWindow(QObject* sender) {
    // A view that already sits in a window of its own does not open another one; validateCommand
    // disables the item under the same condition.
    if (!m_displayedSnippet || m_standalone)
        return;
    track(QStringLiteral("Open In New Window"), QStringLiteral("Toolbar More Button"));
    QYStandaloneSnippetWindow::openNewWindowForSnippet(m_displayedSnippet, QPoint(), sender);
}

void QYSnippetViewController::shareSnippet(QObject* sender) {
    const QYSnippetPart::Ptr part = displayedPart();
    // An empty fragment is not offered for sharing, so neither the picker nor the tracking event
    // appears.
    if (!part || part->content().isEmpty())
        return;
    track(QStringLiteral("Share"), QStringLiteral("Open Menu"));
    // There is no system sharing picker here: the one service offered is e-mail.
    QMenu picker(this);
    QAction* email = picker.addAction(QYLocalizedString("Email"));
    // The picker opens under the widget that sent the command. A menu action is no widget, so the
    // pointer's position is used for it.
    auto* anchor = qobject_cast<QWidget*>(sender);
    const QPoint where = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    // Closing the picker without a choice returns a null action, which ends the share here.
    if (picker.exec(where) != email)
        return;
    shareByEmail();
}

void QYSnippetViewController::shareByEmail() {
    const QYSnippetPart::Ptr part = displayedPart();
    if (!part)
        return;
    const QString service = QYLocalizedString("Email");
    track(QStringLiteral("Share"), QStringLiteral("Select Service"),
          {{QStringLiteral("Service (Selected)"), service}});
    // The content goes through the query encoder: never spliced into the address as it stands.
    QUrl url(QStringLiteral("mailto:"));
    QUrlQuery query;
    // Both texts are percent-encoded before they become query items: "a & b" turns into
    // "a%20%26%20b", so its ampersand cannot end the item, and a plus sign arrives as a plus and
    // not as a space.
    query.addQueryItem(QStringLiteral("subject"),
                       QString::fromUtf8(QUrl::toPercentEncoding(m_displayedSnippet->title())));
    query.addQueryItem(QStringLiteral("body"), QString::fromUtf8(QUrl::toPercentEncoding(part->content())));
    url.setQuery(query);
    QPointer<QYSnippetViewController> self(this);
    // The title is copied now because the answer can come seconds later, when another snippet may
    // be on display.
    const QString title = m_displayedSnippet->title();
    // Receives an empty text for success or the reason for failure. It may be called after the
    // view has closed, and then does nothing, neither tracking nor showing an alert.
    const auto finished = [self, service, title](const QString& failure) {
        if (!self)
            return;
        const bool shared = failure.isEmpty();
        self->track(QStringLiteral("Share"),
                    shared ? QStringLiteral("Share Complete") : QStringLiteral("Share Cancelled"),
                    {{shared ? QStringLiteral("Service (Complete)") : QStringLiteral("Service (Cancelled)"),
                      service}});
        if (shared)
            return;
        // A share that reached no mail program is told, never passed over in silence.
        QMessageBox* alert = AlertQuillery::warning(
            QYLocalizedString("“%@” couldn’t be shared.").replace(QStringLiteral("%@"), title), failure, self);
        self->m_alertRunner(alert);
        alert->deleteLater();
    };
    // m_urlOpener replaces the desktop's opener when it is set and answers at once with true or
    // false; openMailURL usually answers later, from the event loop.
    if (m_urlOpener)
        finished(m_urlOpener(url) ? QString() : mailNotOpenedReason());
    else
        openMailURL(url, finished);
}

void QYSnippetViewController::copySnippet(QObject* sender) {
    if (const QYSnippetPart::Ptr part = displayedPart())
        part->copyToClipboardWithAlert(true);
    // From here on the sender serves only to label the tracking event: the copy button, an action
    // that has a shortcut, or anything else as the main menu. An action with a shortcut gets that
    // label even when it was chosen with the mouse.
    QString description = QStringLiteral("Main Menu");
    if (sender == m_copyButton)
        description = QStringLiteral("Snippet toolbar button");
    else if (qobject_cast<QAction*>(sender) && !qobject_cast<QAction*>(sender)->shortcut().isEmpty())
        description = QStringLiteral("Main Menu (keyboard shortcut)");
    track(QStringLiteral("Copy To Clipboard"), description);
}

void QYSnippetViewController::copySnippetToClipboard() {
    copySnippet(nullptr);
}

void QYSnippetViewController::copyFragmentLink(QObject* sender) {
    const QYSnippetPart::Ptr part =
        m_displayedSnippet ? m_displayedSnippet->fragmentAtIndex(indexOf(sender)) : nullptr;
    if (!part) {
        QApplication::beep();
        return;
    }
    const QString link =
        QStringLiteral("quillery://snippet/%1/%2/").arg(m_displayedSnippet->UUID(), part->UUID());
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(link);
}

void QYSnippetViewController::toggleWrap(QObject* sender) {
    auto* action = qobject_cast<QAction*>(sender);
    // An action has already flipped its own mark, so its state is the new setting. Without an
    // action the stored setting is inverted.
    const bool on = action ? action->isChecked() : !QYUserDefaults::standardUserDefaults().useSoftWrap();
    QYUserDefaults::standardUserDefaults().setUseSoftWrap(on);
}

void QYSnippetViewController::detectLanguage(QObject* sender) {
    // The indicator is shown before detection starts and hidden by its callback. The order matters
    // should the callback run at once: shown afterwards, the indicator would stay visible.
    setShowsLanguageProgressIndicator(true);
    QPointer<QYSnippetViewController> self(this);
    detectLanguageAndApply([self] {
        if (self)
            self->setShowsLanguageProgressIndicator(false);
    });
    // A null sender is recorded as the automatic detection after a paste, so a caller acting for
    // the user should pass one.
    track(QStringLiteral("Detect Language"),
          sender ? QStringLiteral("Language Menu") : QStringLiteral("Paste (Automatic)"));
}

void QYSnippetViewController::setShowsLanguageProgressIndicator(bool shows) {
    m_languageProgressIndicator->setVisible(shows);
}

void QYSnippetViewController::togglePinWindowToTop(QObject* sender) {
    auto* standalone = qobject_cast<QYStandaloneSnippetWindow*>(window());
    QYStandaloneSnippetWindowController* controller = standalone ? standalone->windowController() : nullptr;
    if (!controller)
        return;
    // The default is the opposite of the present state. A button has already changed its own state
    // when it sends the command, so its state is taken as it is and not inverted again.
    bool on = !controller->staysOnTop();
    if (auto* button = qobject_cast<QAbstractButton*>(sender))
        on = button->isChecked();
    controller->setStaysOnTop(on);
    // Brings the pin button in line when the command came from somewhere else, such as a menu.
    m_pinToggleButton->setChecked(on);
    track(QStringLiteral("Pin Window To Top"), on ? QStringLiteral("Enable") : QStringLiteral("Disable"));
}

// The preview takes the zoom when it is the only one visible, or when it has the focus beside the
// editor.
bool QYSnippetViewController::previewIsZoomTarget() const {
    return isPreviewerVisible() && (!isEditorVisible() || hasFocusOnPreviewer());
}

void QYSnippetViewController::zoomEditor(QObject* sender) {
    auto* item = qobject_cast<QAction*>(sender);
    if (!item)
        return;
    const int tag = tagOf(item);
    // The preview has a zoom level of its own and no font to choose, so the font panel tag ends in
    // a beep. The editor's font setting is not touched on this path.
    if (previewIsZoomTarget() && m_markdownView) {
        if (tag == ZoomBigger)
            m_markdownView->zoomIn(sender);
        else if (tag == ZoomSmaller)
            m_markdownView->zoomOut(sender);
        else if (tag == ZoomActualSize)
            m_markdownView->resetZoom(sender);
        else
            QApplication::beep();
        return;
    }
    // With editor and preview side by side, one of them has to hold the focus; with neither
    // focused there is no clear target, hence the beep.
    if (!isEditorVisible() || (isPreviewerVisible() && !hasFocusOnEditor())) {
        QApplication::beep();
        return;
    }
    platform::FontManager& fonts = platform::FontManager::shared();
    // The editor font lives in the settings; the font manager converts it and stores the result.
    fonts.setSelectedFont(editorFont(QYUserDefaults::standardUserDefaults().editorFont()), false);
    // The target has to be set before the font is changed, because it is what writes the converted
    // font back to the settings. Only the family and the point size are stored.
    fonts.setTarget([](const QFont& font) {
        QYUserDefaults::standardUserDefaults().setEditorFont(
            FontDescriptor{font.family(), font.pointSizeF()});
    });
    // The tag itself is passed on as the direction, so the values of ZoomBigger and ZoomSmaller
    // have to be ones that modifyFont understands.
    if (tag == ZoomBigger || tag == ZoomSmaller)
        fonts.modifyFont(tag);
    else if (tag == ZoomFontPanel)
        fonts.orderFrontFontPanel(window());
    else
        QApplication::beep();
}

void QYSnippetViewController::exportHTML() {
    const QYSnippetPart::Ptr part = displayedPart();
    // m_htmlExportSource makes the HTML from the content and the title. The export needs it, and
    // validateCommand keeps the item off while it is not set.
    if (!part || !m_htmlExportSource) {
        QApplication::beep();
        return;
    }
    const QString html = m_htmlExportSource(part->content(), m_displayedSnippet->title());
    const QString proposed = m_displayedSnippet->title() + QStringLiteral(".html");
    // m_htmlExportPath replaces the save dialog when it is set. In both cases an empty path means
    // that the export was called off.
    const QString path = m_htmlExportPath ? m_htmlExportPath(proposed)
                                          : QFileDialog::getSaveFileName(this, QString(), proposed,
                                                                         QStringLiteral("HTML (*.html)"));
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed export
    // leaves an existing file at this path as it was.
    QSaveFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly))
        error = file.errorString();
    else if (file.write(html.toUtf8()) < 0 || !file.commit())
        error = file.errorString();
    if (error.isEmpty())
        return;
    // A failed write is told, never passed over in silence.
    QMessageBox* alert = AlertQuillery::informativeWithMessage(
        QYLocalizedString("The HTML file couldn’t be saved."), error, AlertQuillery::okButtonTitle(), this);
    m_alertRunner(alert);
    alert->deleteLater();
}

void QYSnippetViewController::renameCurrentSnippet() {
    if (m_displayedSnippet)
        m_snippetTitle->beginEditing();
}

void QYSnippetViewController::switchFocusToEditor() {
    if (!isEditorVisible() || !m_displayedSnippet)
        return;
    // The cursor is taken before the focus changes and put back afterwards, so the caret and the
    // selection stay where they were.
    const QTextCursor cursor = m_editorView->textCursor();
    m_editorView->setFocus(Qt::OtherFocusReason);
    m_editorView->setTextCursor(cursor);
}

bool QYSnippetViewController::moveFocusToTextView() {
    m_editorView->setFocus(Qt::OtherFocusReason);
    // The answer is whether the editor really holds the focus now, since a request for it may not
    // succeed, for instance in a window that is not active.
    return m_editorView->hasFocus();
}

void QYSnippetViewController::openLanguagesPreferences(QObject*) {
    // The preferences window belongs to the application: the main window's command chain opens it.
    if (QWidget* main = MainWindowProvider::mainWindow())
        platform::MenuCommandRouter::shared().sendCommand(platform::CommandId::ShowLanguagesPreferences, main);
}

// ===== Language picker =====

void QYSnippetViewController::activateComboLanguageMenu(QObject* sender) {
    auto* button = qobject_cast<QWidget*>(sender);
    if (!button)
        button = m_comboLanguageMenuButton;
    // The same command closes a picker that is open, so a second click on the button acts as a
    // toggle.
    if (m_comboLanguageMenu->isVisible())
        m_comboLanguageMenu->fadeOut();
    else
        m_comboLanguageMenu->popUpAt(QPoint(0, 0), button, true);
}

void QYSnippetViewController::languageSelectionDidChange(QObject* sender) {
    // Reads back the identifier that languagePickerItems stored in the row. Senders that are not
    // picker items are ignored.
    if (auto* item = qobject_cast<ComboMenuItem*>(sender))
        setSyntaxColoringMode(QYLanguage::languageWithIdentifier(item->representedObject().toString()));
}

QList<ComboMenuItem::Ptr> QYSnippetViewController::languagePickerItems(const QString& text,
                                                                       const QStringList& activeIdentifiers,
                                                                       const QYLanguage::Ptr& current,
                                                                       bool detectionAvailable,
                                                                       QYSnippetViewController* target) {
    // The items may outlive the view, so each action holds a guarded pointer and does nothing once
    // the view is gone.
    const QPointer<QYSnippetViewController> view(target);
    const auto send = [view](void (QYSnippetViewController::*command)(QObject*)) {
        return ComboMenuItem::Action([view, command](ComboMenuItem* sender) {
            if (view)
                (view.data()->*command)(sender);
        });
    };
    // The language travels as its identifier, not as an object, and the current one is marked by
    // state 1. With no current language no row is marked.
    auto row = [&](const QYLanguage::Ptr& language) {
        auto item = std::make_shared<ComboMenuItem>(language->displayName(),
                                                    send(&QYSnippetViewController::languageSelectionDidChange));
        item->setRepresentedObject(language->identifier());
        item->setState(current && current->identifier() == language->identifier() ? 1 : 0);
        return item;
    };
    auto byTitle = [](const QYLanguage::Ptr& a, const QYLanguage::Ptr& b) {
        return a->displayName().compare(b->displayName(), Qt::CaseInsensitive) < 0;
    };
    QList<ComboMenuItem::Ptr> items;
    // Without a search text the picker lists the user's active languages, followed by the extra
    // commands. Identifiers that the table does not know are skipped.
    if (text.isEmpty()) {
        QList<QYLanguage::Ptr> languages;
        const QYLanguage::Table table = QYLanguage::allLanguagesMappedByIdentifier();
        for (const QString& identifier : activeIdentifiers)
            if (const QYLanguage::Ptr language = table.value(identifier))
                languages.append(language);
        // The current language is listed even when it is not among the active ones, so that its
        // mark has a row to appear on.
        if (current && std::none_of(languages.begin(), languages.end(),
                                    [&](const auto& l) { return l->identifier() == current->identifier(); }))
            languages.append(current);
        std::stable_sort(languages.begin(), languages.end(), byTitle);
        // Plain text is taken out wherever it was sorted and added again at the end, so it appears
        // exactly once even if it is active, current or neither. Active languages B, plain text
        // and A thus give A, B, a separator and plain text.
        languages.erase(std::remove_if(languages.begin(), languages.end(),
                                       [](const auto& l) { return l->isPlainText(); }),
                        languages.end());
        languages.append(QYLanguage::plainTextLanguage());
        for (const QYLanguage::Ptr& language : languages) {
            if (language->isPlainText())
                items.append(ComboMenuItem::separatorItem());
            items.append(row(language));
        }
        if (detectionAvailable)
            items.append(std::make_shared<ComboMenuItem>(QYLocalizedString("Detect Language"),
                                                         send(&QYSnippetViewController::detectLanguage)));
        items.append(std::make_shared<ComboMenuItem>(QYLocalizedString("More…"),
                                                     send(&QYSnippetViewController::openLanguagesPreferences)));
        return items;
    }
    // A search goes through all available languages and not only the active ones, so a language
    // can be picked without activating it first.
    QList<QYLanguage::Ptr> exact, other;
    for (const QYLanguage::Ptr& language : QYLanguage::availableLanguages()) {
        bool isExact = false;
        if (!language->matchesKeyword(text, &isExact))
            continue;
        (isExact ? exact : other).append(language);
    }
    // Nothing found still gives one row, with an empty action, so the picker shows a message and
    // not an empty list.
    if (exact.isEmpty() && other.isEmpty())
        return {
            std::make_shared<ComboMenuItem>(QYLocalizedString("No Search Result"), ComboMenuItem::Action())};
    std::stable_sort(exact.begin(), exact.end(), byTitle);
    std::stable_sort(other.begin(), other.end(), byTitle);
    // Exact matches come before the others, and each group is sorted by title on its own. An exact
    // match therefore leads even when its name comes late in the alphabet.
    for (const QYLanguage::Ptr& language : exact + other)
        items.append(row(language));
    return items;
}

QList<ComboMenuItem::Ptr> QYSnippetViewController::itemsForTextInput(const QString& text) {
    const QYSnippetPart::Ptr part = displayedPart();
    // Detection is offered only when the feature is supported and the remote settings have not
    // turned it off.
    const bool detection = FeatureService::shared().supportsLanguageDetection() &&
                           !RemoteDefaults::shared().disableLanguageDetection();
    return languagePickerItems(text, QYUserDefaults::standardUserDefaults().activeLanguageIdentifiers(),
                               part ? part->language() : nullptr, detection, this);
}

// ===== Validation =====

bool QYSnippetViewController::mainWindowHasSheet() const {
    return windowHasSheet(MainWindowProvider::mainWindow());
}

bool QYSnippetViewController::ownWindowHasSheet() const {
    return windowHasSheet(window());
}

bool QYSnippetViewController::validateMenuItem(QAction* item) {
    if (!item)
        return false;
    const std::optional<CommandId> command = platform::commandOf(item);
    // An item without a command has nothing to check and stays enabled.
    return !command || validateCommand(*command, item);
}

// Has to name the same commands as performCommand. One listed only here would be claimed and then
// fall into the default branch there, doing nothing.
bool QYSnippetViewController::respondsToCommand(CommandId command) const {
    switch (command) {
    case CommandId::PerformFindPanelAction:
    case CommandId::TogglePreview:
    case CommandId::UpdateMarkdownPreviewMode:
    case CommandId::UpdateMarkdownPreviewModeAndStartPreviewIfNecessary:
    case CommandId::ToggleSyncScroll:
    case CommandId::ToggleTwoWaySyncScroll:
    case CommandId::InsertMermaidDiagram:
        return true;
    default:
        return false;
    }
}

void QYSnippetViewController::performCommand(CommandId command, QAction* sender) {
    switch (command) {
    // Each case hands the sender on, because methods such as updateMarkdownPreviewMode serve
    // several items and may need to know which one was chosen.
    case CommandId::PerformFindPanelAction:
        performFindPanelAction(sender);
        break;
    case CommandId::TogglePreview:
        togglePreview(sender);
        break;
    case CommandId::UpdateMarkdownPreviewMode:
        updateMarkdownPreviewMode(sender);
        break;
    case CommandId::UpdateMarkdownPreviewModeAndStartPreviewIfNecessary:
        updateMarkdownPreviewModeAndStartPreviewIfNecessary(sender);
        break;
    case CommandId::ToggleSyncScroll:
        toggleSyncScroll(sender);
        break;
    case CommandId::ToggleTwoWaySyncScroll:
        toggleTwoWaySyncScroll(sender);
        break;
    case CommandId::InsertMermaidDiagram:
        insertMermaidDiagram(sender);
        break;
    default:
        break;
    }
}

bool QYSnippetViewController::validateCommand(CommandId action, QAction* item) {
    // Validation may retitle or re-check its item; a command sent by a key without one uses a
    // stand-in.
    QAction standIn;
    if (!item)
        item = &standIn;
    const int tag = tagOf(item);
    const QYSnippetPart::Ptr part = displayedPart();
    // Matches the rule in performDeletePart that a snippet keeps at least one fragment. The sheet
    // checked here is the main window's, while the commands that add something look at the view's
    // own window.
    if (action == CommandId::DeletePart || action == CommandId::DeleteFragment)
        return m_displayedSnippet && m_displayedSnippet->partsCount() >= 2 && !mainWindowHasSheet();
    if (action == CommandId::RenamePart)
        return !mainWindowHasSheet();
    if (action == CommandId::MovePart) {
        if (mainWindowHasSheet())
            return false;
        // Reads the index that updateFragmentsMenuTitles stored. Of three fragments, the ones at 0
        // and 1 can move right and the ones at 1 and 2 can move left.
        const qint64 index = indexOf(item);
        if (tag == MoveRight)
            return m_displayedSnippet && index < m_displayedSnippet->partsCount() - 1;
        if (tag == MoveLeft)
            return index > 0;
        return true;
    }
    if (action == CommandId::AddSnippetPart || action == CommandId::AddSnippetPartFromClipboard ||
        action == CommandId::AddNotesField)
        return m_displayedSnippet && !ownWindowHasSheet();
    if (action == CommandId::AddTagsField) {
        // Validating this item also retitles the font item when both are in the same menu, so the
        // title depends on this command being validated. The loop stops at the first item with
        // that tag.
        if (QMenu* menu = qobject_cast<QMenu*>(item->parent()))
            for (QAction* other : menu->actions())
                if (tagOf(other) == ZoomFontPanel) {
                    other->setText(previewIsZoomTarget() ? QYLocalizedString("Zoom")
                                                         : QYLocalizedString("Font"));
                    break;
                }
        return m_displayedSnippet && !ownWindowHasSheet();
    }
    if (action == CommandId::OpenInNewWindow)
        return m_displayedSnippet && !m_standalone;
    // An item without a tag passes as well. Validity is tested on the property itself, since tagOf
    // gives 0 both for a missing tag and for a tag of 0.
    if (action == CommandId::PerformFindPanelAction) // the preview's bar has Find… only
        return isPreviewerVisible() && (!item->property("tag").isValid() || tag == 1);
    if (action == CommandId::TogglePinWindowToTop)
        return m_standalone && qobject_cast<QYStandaloneSnippetWindow*>(window());
    if (action == CommandId::ExportHTML)
        return displaysMarkdown() && m_htmlExportSource;
    if (action == CommandId::ZoomEditor) {
        if (previewIsZoomTarget()) {
            // The same items serve the preview and the editor, so each branch sets visibility and
            // titles anew. Here the font item is hidden and "Actual Size" is shown; the editor's
            // branch does the reverse.
            item->setVisible(tag != ZoomFontPanel);
            if (tag == ZoomBigger)
                item->setText(QYLocalizedString("Zoom In"));
            else if (tag == ZoomSmaller)
                item->setText(QYLocalizedString("Zoom Out"));
            if (tag == ZoomFontPanel)
                return false;
            if (tag == ZoomActualSize)
                return true;
            // At either end of the preview's zoom range the item that would go further is off.
            if (tag == ZoomBigger)
                return part && m_markdownView && m_markdownView->canZoomIn();
            if (tag == ZoomSmaller)
                return part && m_markdownView && m_markdownView->canZoomOut();
            return part != nullptr;
        }
        // Undoes what the preview's branch may have left behind: without these lines the items
        // would keep the titles "Zoom In" and "Zoom Out" when the editor is the target again.
        item->setVisible(tag != ZoomActualSize);
        if (tag == ZoomBigger)
            item->setText(QYLocalizedString("Bigger"));
        else if (tag == ZoomSmaller)
            item->setText(QYLocalizedString("Smaller"));
        if (tag == ZoomActualSize)
            return false;
        if (tag == ZoomFontPanel)
            return true;
        return part != nullptr;
    }
    if (action == CommandId::TogglePreview ||
        action == CommandId::UpdateMarkdownPreviewModeAndStartPreviewIfNecessary) {
        // The item is passed on before the answer is given, so validatePreviewItem sees it even
        // when the command turns out to be disabled. The command itself needs a fragment whose
        // language is Markdown.
        validatePreviewItem(item);
        return part && part->language() && part->language()->isMarkdown();
    }
    if (action == CommandId::UpdateMarkdownPreviewMode || action == CommandId::ToggleSyncScroll ||
        action == CommandId::ToggleTwoWaySyncScroll) {
        // Unlike the commands that start the preview, these act on one that is already open, so
        // visibility decides and not the language.
        validatePreviewItem(item);
        // Scrolling both ways is a refinement of scrolling in step: off while that is off.
        if (action == CommandId::ToggleTwoWaySyncScroll)
            return isPreviewerVisible() && m_syncScrollEnabled;
        return isPreviewerVisible();
    }
    // Inserting changes the text, so it needs the editor to be visible and writable as well as a
    // Markdown fragment.
    if (action == CommandId::InsertMermaidDiagram)
        return displaysMarkdown() && isEditorVisible() && !m_editorView->isReadOnly();
    // Commands not named above, such as soft wrap, language detection, copying a link or adding
    // attachments, are enabled at all times. Their methods have to cope with a missing fragment or
    // window themselves, as copyFragmentLink does with a beep.
    return true;
}
