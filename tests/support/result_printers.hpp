#pragma once

// How a failing assertion shows an error kind, an Error and a Result. Without
// these GoogleTest prints an Error as a list of characters (it is a string
// with a kind) and a Result or a kind as raw bytes. Every test file sees
// them: tests/CMakeLists.txt includes this header ahead of each one.

#include <gtest/gtest.h>

#include <ostream>
#include <type_traits>

#include "common/result.hpp"

namespace brivanta {

inline void PrintTo(ErrorKind kind, std::ostream* out) {
    switch (kind) {
    case ErrorKind::unspecified: *out << "unspecified"; return;
    case ErrorKind::invalid_argument: *out << "invalid_argument"; return;
    case ErrorKind::image_too_large: *out << "image_too_large"; return;
    case ErrorKind::account_request_failed: *out << "account_request_failed"; return;
    case ErrorKind::account_refused: *out << "account_refused"; return;
    case ErrorKind::account_unauthorized: *out << "account_unauthorized"; return;
    case ErrorKind::account_revoked: *out << "account_revoked"; return;
    case ErrorKind::account_bad_answer: *out << "account_bad_answer"; return;
    }
    *out << "ErrorKind(" << static_cast<int>(kind) << ")";
}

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
