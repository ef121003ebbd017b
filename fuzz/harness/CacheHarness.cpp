#include "fuzz/harness/FuzzHarnesses.h"

#include "editor/Cache/SourceEditorCache.pb.h"

#include <google/protobuf/util/message_differencer.h>

#include <string>

namespace fuzzharness {

namespace {

template <class Message> QString roundTrip(const QByteArray& input, const char* name) {
    Message message;
    if (!message.ParseFromArray(input.constData(), int(input.size())))
        return {};
    const std::string written = message.SerializeAsString();
    Message back;
    if (!back.ParseFromString(written))
        return QStringLiteral("a %1 written does not read back").arg(QLatin1String(name));
    // Compared as messages: the order a map's entries are written in is not fixed.
    if (!google::protobuf::util::MessageDifferencer::Equals(message, back))
        return QStringLiteral("a %1 reads back differently once written").arg(QLatin1String(name));
    return {};
}

} // namespace

QString cacheFile(const QByteArray& input) {
    // The same bytes as either cache: the syntax cache and the Markdown cache.
    QString failure = roundTrip<PBSyntaxCache>(input, "syntax cache");
    if (failure.isEmpty())
        failure = roundTrip<PBMarkdownCache>(input, "Markdown cache");
    return failure;
}

} // namespace fuzzharness
