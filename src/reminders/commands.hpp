#pragma once

// The eight reminder commands. Each opens its own connection, migrates, does
// all its work and reads its answer in one deferred transaction, and commits;
// a failure rolls everything back and rejects with the command error text.

#include "commands/command.hpp"

namespace brivanta::reminders {

void register_reminder_commands(commands::CommandTable& table);

}  // namespace brivanta::reminders
