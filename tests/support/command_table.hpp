#pragma once

// A command table filled by the given register functions, as the program's
// entry fills its own.

#include <initializer_list>

#include "commands/command.hpp"

namespace brivanta::testing {

inline commands::CommandTable command_table(std::initializer_list<void (*)(commands::CommandTable&)> registers) {
    commands::CommandTable table;
    for (auto add : registers) add(table);
    return table;
}

}  // namespace brivanta::testing
