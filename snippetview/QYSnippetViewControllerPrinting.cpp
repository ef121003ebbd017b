// Printing the displayed fragment: the rendered preview when it is visible, else the code.
#include "snippetview/QYSnippetViewController.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "editor/TextView/TextViewAdditions.h"
#include "markdown/UI/QYMarkdownView.h"
#include "markdown/UI/WebViewHosting.h"
#include "snippetview/Printing/QYPdfPrintJob.h"
#include "snippetview/Printing/QYPrintPanelAccessoryController.h"
#include "snippetview/Printing/QYPrintingTextView.h"
#include "themes/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QWebEngineView>

namespace {

// How long a print waits for the colours of its code or the rendering of its preview.
constexpr int printPreparationTimeoutMilliseconds = 15000;

// Keeps handling events while it waits, since the results it waits for arrive through the event
// loop. Each turn is limited to about 20 ms so that the condition and the time limit are tested
// again. It does not report a timeout: the callers go on and print what is there.
void waitUntil(const std::function<bool()>& done, int timeoutMilliseconds) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < timeoutMilliseconds)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

} // namespace

// Prepares the shared printer, a dialog and a hidden print view inside it, and then returns; the
// printing itself happens in the handler of the dialog's accepted signal. What the handlers need
// later is therefore captured by value or through guarded pointers.
void QYSnippetViewController::printSnippetContent() {
    const QYSnippetPart::Ptr part = displayedPart();
    if (!m_displayedSnippet || !part || ownWindowHasSheet()) {
        QApplication::beep();
        return;
    }
    auto* accessory = new QYPrintPanelAccessoryController();
    const QString title =
        m_displayedSnippet->title().isEmpty() ? QYLocalizedString("untitled snippet") : m_displayedSnippet->title();
    const bool printsPreview = isPreviewerVisible();

    // The printer is shared between print jobs, so margins, job name and output file are set anew
    // each time and do not carry over from the job before.
    QYPrintInfo& info = QYPrintInfo::shared();
    QPrinter& printer = *info.printer;
    const double verticalMargin = printsPreview ? 15 : 48;
    printer.setPageMargins(QMarginsF(36, verticalMargin, 36, verticalMargin), QPageLayout::Point);
    printer.setFullPage(false);
    printer.setDocName(title);
    // Qt's dialog proposes "<home or working folder>/<job title>.pdf" only while no file is named.
    printer.setOutputFileName(QString());

    auto* dialog = new QPrintDialog(&printer, window());
    dialog->setObjectName(QStringLiteral("printDialog"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);

    QWidget* printView = nullptr;
    // Shared by the load callback and the accepted handler, both of which can run after this
    // method has returned.
    auto rendered = std::make_shared<bool>(false);
    if (printsPreview) {
        // The page printed from is a web view in the dialog.
        webviewhosting::prepareWindow(dialog);
        auto* preview = new QYMarkdownView(QStringLiteral("printing"), dialog);
        preview->hide();
        preview->setDrawsBackgroundInWebView(true);
        preview->setIncludesHeaderAndFooter(true);
        preview->setPrintJobTitle(title);
        QPointer<QYPrintPanelAccessoryController> guardedAccessory(accessory);
        // Loading goes on while the dialog is open. The flag is set even if the accessory is gone,
        // because the accepted handler waits for it; the accessory, if it is still there, then
        // redraws its preview.
        preview->setMarkdown(part->content(), false, part->UUID(), [guardedAccessory, rendered] {
            *rendered = true;
            if (guardedAccessory)
                guardedAccessory->refreshPreview();
        });
        printView = preview;
    } else {
        auto* code = new QYPrintingTextView(dialog);
        code->hide();
        code->setFont(editorFont(QYUserDefaults::standardUserDefaults().editorFont()));
        code->loadContent(part->content(), part->language(), part->UUID());
        code->setJobTitle(title);
        code->setPrintInfo(&printer);
        printView = code;
    }
    accessory->setPrintView(printView);
    dialog->setOptionTabs({accessory});
    accessory->setRepresentedObject(&info);

    QPointer<QYSnippetViewController> self(this);
    QPointer<QWidget> guardedView(printView);
    const QYLanguage::Ptr language = part->language();
    // Empty text, plain text and text without a language are printed without waiting for tokens,
    // which might not come before the 15 seconds are over.
    const bool needsColours = !part->content().isEmpty() && language && !language->isPlainText();
    auto presentFailure = [self, title](const QString& reason) {
        if (!self)
            return;
        QMessageBox* alert = AlertQuillery::warning(
            QYLocalizedString("“%@” couldn’t be printed.").replace(QStringLiteral("%@"), title), reason, self);
        self->m_alertRunner(alert);
        alert->deleteLater();
    };
    // A cancelled dialog can go at once. An accepted one owns the view being printed, so each path
    // of the handler below deletes it only when that view has done its work.
    connect(dialog, &QDialog::rejected, dialog, &QObject::deleteLater);
    connect(dialog, &QDialog::accepted, this, [dialog, guardedView, rendered, needsColours, presentFailure] {
        QPrinter* target = dialog->printer();
        if (auto* code = qobject_cast<QYPrintingTextView*>(guardedView.data())) {
            if (needsColours)
                waitUntil([code] { return code->hasTokens(); }, printPreparationTimeoutMilliseconds);
            QString reason;
            const bool printed = code->printToPrinter(*target, &reason);
            dialog->deleteLater();
            if (!printed)
                presentFailure(reason);
            return;
        }
        auto* preview = qobject_cast<QYMarkdownView*>(guardedView.data());
        auto* web = preview ? qobject_cast<QWebEngineView*>(preview->documentView()) : nullptr;
        if (!web) {
            dialog->deleteLater();
            presentFailure(QYLocalizedString("The preview could not be prepared."));
            return;
        }
        // The preview lives on with the dialog until the web page has printed.
        waitUntil([rendered] { return *rendered; }, printPreparationTimeoutMilliseconds);
        const QString failure = QYLocalizedString("The printer or the file could not be written.");
        // There are two ways to print the page: as PDF data passed to a print job, or directly
        // through the web view. Both finish later, so this handler returns before the result is
        // known.
        if (QYPdfPrintJob::canPrintFromPdf(*target)) {
            // The page's own PDF keeps its text and drawing; the job gets that file as it is.
            QPointer<QPrintDialog> guardedDialog(dialog);
            web->printToPdf(
                [guardedDialog, presentFailure, failure](const QByteArray& pdf) {
                    // If the dialog is gone by the time the PDF arrives, the job is dropped
                    // without a message, as its printer is reached through the dialog.
                    if (!guardedDialog)
                        return;
                    QYPdfPrintJob::submit(pdf, *guardedDialog->printer(),
                                          [guardedDialog, presentFailure, failure](bool success) {
                                              // The failure is reported whether or not the dialog
                                              // still exists; only the deletion depends on it.
                                              if (!success)
                                                  presentFailure(failure);
                                              if (guardedDialog)
                                                  guardedDialog->deleteLater();
                                          });
                },
                target->pageLayout(), QYPdfPrintJob::pageRanges(*target));
            return;
        }
        // Connected before print() starts, so the end of the job cannot be missed; the dialog, and
        // the web view with it, is deleted only then.
        QObject::connect(web, &QWebEngineView::printFinished, dialog,
                         [dialog, presentFailure, failure](bool success) {
                             if (!success)
                                 presentFailure(failure);
                             dialog->deleteLater();
                         });
        web->print(target);
    });
    // A presenter, if one is set, takes the place of open(). open() returns at once, so the
    // outcome arrives only through the two signals connected above.
    if (m_printDialogPresenter)
        m_printDialogPresenter(dialog);
    else
        dialog->open();
}
