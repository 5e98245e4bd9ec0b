#pragma once

// A command table filled by the given register functions, as the program's
// entry fills its own.

#include <initializer_list>

#include "bridge/command.hpp"

namespace brivanta::testing {

inline bridge::CommandTable command_table(std::initializer_list<void (*)(bridge::CommandTable&)> registers) {
    bridge::CommandTable table;
    for (auto add : registers) add(table);
    return table;
}

}  // namespace brivanta::testing
