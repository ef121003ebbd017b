/*
 * Runs a program from the shared-support folder as a filter and sorts what can go wrong into
 * formatter errors and service errors. It finds the program, encodes the input, runs the process
 * to its end, then judges the exit status before the output. The calling thread blocks throughout,
 * with no time limit.
 */
#include "editor/Formatters/ExecutableBasedCodeFormatter.h"

#include "QuilleryKit/AppShell/SharedSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Decoded only when every byte is valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts lazily, so storing it in a QString is what does the work; hasError() means
    // something only after that. The same holds for the encoder below. Stateless makes a sequence
    // cut off at the end an error too.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

CodeFormatExpected<QString> ExecutableBasedCodeFormatter::runExecutable(const QString& name,
                                                                        const QStringList& arguments,
                                                                        const QString& input) {
    const QString folder = SharedSupport::directory();
    if (!QFileInfo(folder).isDir())
        return CodeFormatterError(CodeFormatterError::sharedSupportNotFound);
    const QString path = folder + QStringLiteral("/Vendors/") + name;
    const QFileInfo file(path);
    if (!file.exists() || file.isDir())
        return CodeFormatterError(CodeFormatterError::executableNotFound, path);

    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder.encode(input);
    if (encoder.hasError())
        return CodeFormatterError(CodeFormatterError::failedToConvertInputData);

    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        return CodeFormatServiceError{QStringLiteral("Cannot run %1: %2").arg(path, process.errorString())};
    // QProcess feeds the pipe and drains both output pipes while it waits, so neither a large
    // source nor a large answer can stall the child.
    process.write(bytes);
    // The end of input tells the child that the source is complete; a program reading to the end
    // would otherwise wait forever, and so would the next line.
    process.closeWriteChannel();
    process.waitForFinished(-1);

    const QByteArray standardError = process.readAllStandardError();
    const QByteArray standardOutput = process.readAllStandardOutput();
    // A crashed process counts as at least 1, so its partial output is never taken for a result.
    const int status =
        process.exitStatus() == QProcess::NormalExit ? process.exitCode() : std::max(process.exitCode(), 1);
    if (status != 0) {
        const std::optional<QString> message = strictUtf8(standardError);
        if (message && !message->isEmpty())
            return CodeFormatterError(CodeFormatterError::formatterError, *message);
        return CodeFormatterError(CodeFormatterError::invalidResult,
                                  QStringLiteral("Task terminated with code %1.").arg(status));
    }
    const std::optional<QString> output = strictUtf8(standardOutput);
    // Empty output is a failure even after exit code 0.
    if (!output || output->isEmpty())
        return CodeFormatterError(CodeFormatterError::invalidResult, QStringLiteral("nil"));
    return *output;
}
