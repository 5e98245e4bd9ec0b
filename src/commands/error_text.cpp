/*
 * Builds the text of a failed command from its name, its message and a numbered trace of the
 * current thread's stack. The frames are captured first, turned into symbol lines, and each line
 * is then made readable or, where it has another shape, kept as it came.
 */
#include "commands/error_text.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace brivanta::commands {

namespace {

// Turns "binary(_ZN3fooEv+0x12) [0x...]" into "foo()+0x12 (binary)".
std::string render_frame(const char* raw) {
    std::string line(raw);
    auto open = line.find('(');
    auto plus = line.find('+', open == std::string::npos ? 0 : open);
    auto close = line.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || close == std::string::npos || plus < open ||
        close < plus)
        return line;
    std::string mangled = line.substr(open + 1, plus - open - 1);
    // A frame without a symbol, "binary(+0x12) [0x...]", has nothing to demangle.
    if (mangled.empty()) return line;
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    // A name that is not mangled, such as "main", fails to demangle and is shown raw.
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    return name + line.substr(plus, close - plus) + " (" + line.substr(0, open) + ")";
}

}  // namespace

std::string command_error_text(std::string_view command_name, std::string_view message) {
    std::string out;
    out += command_name;
    out += " failed: ";
    out += message;
    out += "\n\nStack backtrace:\n";

    void* frames[64];
    int count = backtrace(frames, 64);
    // The array and its strings are one malloc block, so a single free releases both; null means
    // the allocation failed.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    for (int i = 0; i < count; ++i) {
        out += "  ";
        out += std::to_string(i);
        out += ": ";
        out += symbols ? render_frame(symbols.get()[i]) : std::string("<unknown>");
        out += '\n';
    }
    return out;
}

}  // namespace brivanta::commands
