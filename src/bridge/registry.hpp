#pragma once

// The register functions of the subsystems, one per module that has commands.

namespace brivanta::bridge {
class CommandTable;

// preferences and appearance
void register_preferences_commands(CommandTable& t);
}
