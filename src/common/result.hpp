#pragma once

#include <expected>
#include <string>
#include <utility>

namespace brivanta {

// Every fallible step returns its value or an error text. Error texts travel
// unchanged up to the command boundary, where the dispatcher turns them into
// the rejection the page sees.
template <typename T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace brivanta

// TRY(expr): evaluates a Result; on error returns it from the enclosing
// function, otherwise yields the value. Uses a GNU statement expression, which
// g++ and clang both accept.
#define BRIVANTA_CONCAT_INNER(a, b) a##b
#define BRIVANTA_CONCAT(a, b) BRIVANTA_CONCAT_INNER(a, b)

#define TRY(expr)                                                                                                      \
    ({                                                                                                                 \
        auto&& BRIVANTA_CONCAT(try_result_, __LINE__) = (expr);                                                        \
        if (!BRIVANTA_CONCAT(try_result_, __LINE__))                                                                   \
            return std::unexpected(std::move(BRIVANTA_CONCAT(try_result_, __LINE__)).error());                         \
        std::move(BRIVANTA_CONCAT(try_result_, __LINE__)).value();                                                     \
    })

// TRY_WITH(expr, prefix): like TRY, but puts `prefix` in front of the error.
#define TRY_WITH(expr, prefix)                                                                                         \
    ({                                                                                                                 \
        auto&& BRIVANTA_CONCAT(try_result_, __LINE__) = (expr);                                                        \
        if (!BRIVANTA_CONCAT(try_result_, __LINE__))                                                                   \
            return std::unexpected(std::string(prefix) + std::move(BRIVANTA_CONCAT(try_result_, __LINE__)).error());   \
        std::move(BRIVANTA_CONCAT(try_result_, __LINE__)).value();                                                     \
    })
