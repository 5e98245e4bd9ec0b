#pragma once

// How a failing assertion shows an error kind, an Error and a Result, and how
// a test compares an error with its expected text. Without the printers
// GoogleTest shows an Error, a Result or a kind as raw bytes. Every test file
// sees them: tests/CMakeLists.txt includes this header ahead of each one.

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>
#include <type_traits>

#include "common/result.hpp"

namespace brivanta {

inline void PrintTo(ErrorKind kind, std::ostream* out) {
    switch (kind) {
    case ErrorKind::unspecified: *out << "unspecified"; return;
    case ErrorKind::invalid_argument: *out << "invalid_argument"; return;
    case ErrorKind::image_too_large: *out << "image_too_large"; return;
    case ErrorKind::file_create_failed: *out << "file_create_failed"; return;
    case ErrorKind::file_write_failed: *out << "file_write_failed"; return;
    case ErrorKind::file_sync_failed: *out << "file_sync_failed"; return;
    case ErrorKind::file_close_failed: *out << "file_close_failed"; return;
    case ErrorKind::account_request_failed: *out << "account_request_failed"; return;
    case ErrorKind::account_refused: *out << "account_refused"; return;
    case ErrorKind::account_unauthorized: *out << "account_unauthorized"; return;
    case ErrorKind::account_revoked: *out << "account_revoked"; return;
    case ErrorKind::account_bad_answer: *out << "account_bad_answer"; return;
    }
    *out << "ErrorKind(" << static_cast<int>(kind) << ")";
}

// Tests state the text they expect as a string; the program itself compares
// kinds, never texts, so this lives with the tests.
inline bool operator==(const Error& error, std::string_view message) { return error.message() == message; }

// A message streamed after an assertion shows the error's text.
inline std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.message(); }

// The text comes quoted and escaped, as GoogleTest shows any string.
inline void PrintTo(const Error& error, std::ostream* out) {
    *out << "Error(";
    PrintTo(error.kind(), out);
    *out << ", " << ::testing::PrintToString(error.message()) << ")";
}

template <typename T>
void PrintTo(const Result<T>& result, std::ostream* out) {
    if (!result) {
        PrintTo(result.error(), out);
    } else if constexpr (std::is_void_v<T>) {
        *out << "success";
    } else {
        *out << "value " << ::testing::PrintToString(*result);
    }
}

}  // namespace brivanta
