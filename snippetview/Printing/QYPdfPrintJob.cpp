/*
 * Delivers a finished PDF either to a file or to a printer through the `lp` command. submit
 * chooses the route from the printer's output format and reports the outcome through its
 * completion callback. For empty data, file output or a spool failure the callback runs before
 * submit returns; on the printer route it comes from the process's signals, so the thread needs a
 * running event loop.
 */
#include "snippetview/Printing/QYPdfPrintJob.h"

#include <QDir>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <memory>

namespace {

QString lpExecutable() {
    return QStandardPaths::findExecutable(QStringLiteral("lp"));
}

bool printsToFile(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::PdfFormat;
}

} // namespace

bool QYPdfPrintJob::canPrintFromPdf(const QPrinter& printer) {
    // File output needs only a file name; a real printer needs both a name and an `lp` found on
    // the search path.
    if (printsToFile(printer))
        return !printer.outputFileName().isEmpty();
    return !printer.printerName().isEmpty() && !lpExecutable().isEmpty();
}

QPageRanges QYPdfPrintJob::pageRanges(const QPrinter& printer) {
    // Ranges count only when the user chose to print a range; otherwise the answer is empty.
    // lpArguments passes no page option, so the choice must already be reflected in the PDF.
    return printer.printRange() == QPrinter::PageRange ? printer.pageRanges() : QPageRanges();
}

QStringList QYPdfPrintJob::lpArguments(const QPrinter& printer, const QString& pdfPath) {
    QStringList arguments{QStringLiteral("-d"), printer.printerName()};
    if (!printer.docName().isEmpty())
        arguments << QStringLiteral("-t") << printer.docName();
    // A copy count below 1 is raised to 1.
    arguments << QStringLiteral("-n") << QString::number(std::max(1, printer.copyCount()));
    switch (printer.duplex()) {
    case QPrinter::DuplexLongSide:
        arguments << QStringLiteral("-o") << QStringLiteral("sides=two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        arguments << QStringLiteral("-o") << QStringLiteral("sides=two-sided-short-edge");
        break;
    case QPrinter::DuplexNone:
        arguments << QStringLiteral("-o") << QStringLiteral("sides=one-sided");
        break;
    // No option is added, which leaves the choice to the print system's defaults.
    case QPrinter::DuplexAuto:
        break;
    }
    // The file last, after "--", so that no name is ever read as an option.
    arguments << QStringLiteral("--") << pdfPath;
    return arguments;
}

void QYPdfPrintJob::submit(const QByteArray& pdf, const QPrinter& printer, const Completion& completion) {
    if (pdf.isEmpty()) {
        completion(false);
        return;
    }
    if (printsToFile(printer)) {
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // or short write leaves an existing file untouched.
        QSaveFile file(printer.outputFileName());
        const bool written =
            file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size() && file.commit();
        completion(written);
        return;
    }
    const QString lp = lpExecutable();
    // The temporary file is deleted with its last owner. Both handlers below hold a share, so it
    // stays on disk for as long as the process object lives.
    auto spooled =
        std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/quillery-print-XXXXXX.pdf"));
    if (lp.isEmpty() || !spooled->open() || spooled->write(pdf) != pdf.size() || !spooled->flush()) {
        completion(false);
        return;
    }
    spooled->close();
    auto* process = new QProcess();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    // `lp` has copied the file to the print system by the time it exits; the spool copy goes then.
    QObject::connect(process, &QProcess::finished, process,
                     [process, spooled, completion](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         completion(status == QProcess::NormalExit && exitCode == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, spooled, completion](QProcess::ProcessError error) {
                         // Other errors, such as a crash, are followed by finished, which reports
                         // them. A failed start never emits finished, so it is handled here and
                         // the callback runs once.
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         completion(false);
                     });
    process->start(lp, lpArguments(printer, spooled->fileName()));
}
