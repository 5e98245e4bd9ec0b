#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace brivanta {

// The failures that some caller tells apart from the others. Code that must
// act on a kind of failure tests the kind, never the wording of the text.
enum class ErrorKind : std::uint8_t {
    unspecified,       // every failure no caller singles out
    invalid_argument,  // a command's argument could not be read
    image_too_large,   // a picture beyond the pixel or memory bound
    // The account service's answers to a request (see auth/account_client.hpp).
    account_request_failed,  // the request did not reach the service or got no answer
    account_refused,         // a failing status other than the two below
    account_unauthorized,    // a failing status of 401 or 403
    account_revoked,         // the service revoked the session's token family
    account_bad_answer,      // a successful status whose body is not the record
};

// An error is its text, which travels unchanged up to the command boundary
// where the dispatcher turns it into the rejection the page sees, and its
// kind. It is a string so that code which shows, compares or extends the
// text keeps doing so; extending it makes a new text without a kind.
class Error : public std::string {
public:
    Error() = default;
    Error(std::string message) : std::string(std::move(message)) {}
    Error(const char* message) : std::string(message) {}
    Error(ErrorKind kind, std::string message) : std::string(std::move(message)), m_kind(kind) {}

    ErrorKind kind() const { return m_kind; }
    const std::string& message() const { return *this; }

private:
    ErrorKind m_kind = ErrorKind::unspecified;
};

// Every fallible step returns its value or an Error. A result may not be
// dropped unread: a caller that has a reason to ignore a failure says so
// with a cast to void and a comment.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
public:
    using Base = std::expected<T, Error>;
    using Base::Base;
    Result(Base base) : Base(std::move(base)) {}
};

using Status = Result<void>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }
inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
    return std::unexpected<Error>(Error(kind, std::move(message)));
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

// TRY_WITH(expr, prefix): like TRY, but puts `prefix` in front of the error's
// text; the kind stays.
#define TRY_WITH(expr, prefix)                                                                                         \
    ({                                                                                                                 \
        auto&& BRIVANTA_CONCAT(try_result_, __LINE__) = (expr);                                                        \
        if (!BRIVANTA_CONCAT(try_result_, __LINE__)) {                                                                 \
            auto&& try_error_ = std::move(BRIVANTA_CONCAT(try_result_, __LINE__)).error();                             \
            return std::unexpected(::brivanta::Error(try_error_.kind(), std::string(prefix) + try_error_));            \
        }                                                                                                              \
        std::move(BRIVANTA_CONCAT(try_result_, __LINE__)).value();                                                     \
    })
