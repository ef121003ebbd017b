/*
 * Turns the command list into lookups between a command, its spelling and the item that carries
 * it. The name table is indexed by the enumerator's integer, and the reverse hash is filled from
 * that table on the first lookup by name. An item keeps the integer in a dynamic property, which
 * is checked against the range when it is read back.
 */
#include "platform/appkit/Command.h"

#include <QAction>
#include <QHash>
#include <QVariant>

namespace platform {
namespace {

// Where an item keeps its command. Private to this file: the command is read and written only
// through setCommand and commandOf.
const char* const kCommandProperty = "_quilleryCommand";

constexpr QLatin1StringView kNames[] = {
#define QUILLERY_COMMAND_NAME(id, name) QLatin1StringView(#name),
    QUILLERY_COMMANDS(QUILLERY_COMMAND_NAME)
#undef QUILLERY_COMMAND_NAME
};
static_assert(std::size(kNames) == size_t(CommandCount));

} // namespace

const std::array<CommandId, CommandCount>& allCommands() {
    static const std::array<CommandId, CommandCount> commands = [] {
        std::array<CommandId, CommandCount> all{};
        for (int i = 0; i < CommandCount; ++i)
            all[size_t(i)] = CommandId(i);
        return all;
    }();
    return commands;
}

QLatin1StringView commandName(CommandId command) {
    const int index = int(command);
    // An integer cast from outside the range, such as CommandId(-1), gets an empty view instead of
    // an index past kNames.
    return index >= 0 && index < CommandCount ? kNames[index] : QLatin1StringView();
}

std::optional<CommandId> commandNamed(const QString& name) {
    static const QHash<QString, CommandId> byName = [] {
        QHash<QString, CommandId> table;
        for (CommandId command : allCommands())
            table.insert(QString(commandName(command)), command);
        return table;
    }();
    const auto found = byName.constFind(name);
    if (found == byName.constEnd())
        return std::nullopt;
    return *found;
}

void setCommand(QAction* item, CommandId command) {
    if (!item)
        return;
    item->setProperty(kCommandProperty, int(command));
    item->setObjectName(QString(commandName(command)));
}

std::optional<CommandId> commandOf(const QObject* item) {
    if (!item)
        return std::nullopt;
    const QVariant value = item->property(kCommandProperty);
    // An item without the property yields an invalid QVariant whose toInt() is 0, the value of
    // ShowAboutWindow, so this test has to come before the conversion.
    if (!value.isValid())
        return std::nullopt;
    const int index = value.toInt();
    if (index < 0 || index >= CommandCount)
        return std::nullopt;
    return CommandId(index);
}

} // namespace platform
