#pragma once

#include <QByteArray>
#include <QPrinter>
#include <QString>

#include <functional>

// Hands a finished PDF to where the print dialog sent the job. The web view's own printing to a
// QPrinter paints every page as one big picture; its PDF output keeps the text and the vector
// drawing, so the preview is printed to PDF first and that file is what the job gets: written to
// the chosen file, or given to the print system's `lp` for a printer (a printer of the dialog is
// a print-system queue, which takes PDF as it is).
class QYPdfPrintJob {
public:
    using Completion = std::function<void(bool success)>;

    QYPdfPrintJob() = delete;

    // Whether the job can be printed from PDF as it is: output to a PDF file, or to a printer
    // while the print system's `lp` is at hand. Otherwise the caller prints through the printer.
    static bool canPrintFromPdf(const QPrinter& printer);
    // The page ranges the dialog chose, none (every page) unless a range was asked for.
    static QPageRanges pageRanges(const QPrinter& printer);
    // The arguments `lp` takes for a PDF file sent to the printer: queue, title, copies, sides.
    static QStringList lpArguments(const QPrinter& printer, const QString& pdfPath);

    // Writes the PDF to the file or sends it to the printer; the completion runs once, on the
    // main thread (at once for a file). An empty PDF is a failed job.
    static void submit(const QByteArray& pdf, const QPrinter& printer, const Completion& completion);
};
