#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace brivanta {

// The failures that some caller tells apart from the others. Code that must
// act on a kind of failure tests the kind, never the wording of the text.
enum class ErrorKind : std::uint8_t {
    unspecified,       // every failure no caller singles out
    invalid_argument,  // a command's argument could not be read
    image_too_large,   // a picture beyond the pixel or memory bound
    // The steps of a durable file write (see common/file_io.hpp) that failed.
    file_create_failed,  // the file could not be created or opened
    file_write_failed,   // its bytes could not be written whole
    file_sync_failed,    // they could not be flushed to the disk
    file_close_failed,   // closing it reported an error
    // The account service's answers to a request (see auth/account_client.hpp).
    account_request_failed,  // the request did not reach the service or got no answer
    account_refused,         // a failing status other than the two below
    account_unauthorized,    // a failing status of 401 or 403
    account_revoked,         // the service revoked the session's token family
    account_bad_answer,      // a successful status whose body is not the record
};

// An error is its kind and its text. The text travels unchanged up to the
// command boundary, where the dispatcher turns it into the rejection the page
// sees; the kind is what callers test. An error is never made from a string
// without saying so, and putting words in front of it keeps its kind.
class [[nodiscard]] Error {
public:
    explicit Error(std::string message) : m_message(std::move(message)) {}
    Error(ErrorKind kind, std::string message) : m_kind(kind), m_message(std::move(message)) {}

    ErrorKind kind() const noexcept { return m_kind; }
    const std::string& message() const& noexcept { return m_message; }
    std::string message() && noexcept { return std::move(m_message); }

    // The same failure with `prefix` in front of its text ("cannot x: ").
    Error prefixed(std::string_view prefix) const& { return Error(m_kind, std::string(prefix) + m_message); }
    Error prefixed(std::string_view prefix) && {
        m_message.insert(0, prefix);
        return std::move(*this);
    }

    friend bool operator==(const Error&, const Error&) = default;

private:
    ErrorKind m_kind = ErrorKind::unspecified;
    std::string m_message;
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
inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }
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
            return std::unexpected(std::move(BRIVANTA_CONCAT(try_result_, __LINE__)).error().prefixed(prefix));        \
        }                                                                                                              \
        std::move(BRIVANTA_CONCAT(try_result_, __LINE__)).value();                                                     \
    })
