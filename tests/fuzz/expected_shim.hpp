#pragma once

// clang 14 cannot use libstdc++ 12's <expected> (it needs newer concepts
// support), and libFuzzer needs clang. The fuzz build force-includes this
// header: it supplies the small part of std::expected the program uses when
// the library did not. The g++ builds never see it.

#include <expected>

#if !defined(__cpp_lib_expected)

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

template <class E>
class unexpected {
public:
    template <class Err = E>
    constexpr explicit unexpected(Err&& e) : m_error(std::forward<Err>(e)) {}
    constexpr const E& error() const& noexcept { return m_error; }
    constexpr E& error() & noexcept { return m_error; }
    constexpr E&& error() && noexcept { return std::move(m_error); }

private:
    E m_error;
};
template <class E>
unexpected(E) -> unexpected<E>;

struct unexpect_t {
    explicit unexpect_t() = default;
};
inline constexpr unexpect_t unexpect{};

template <class E>
class bad_expected_access : public exception {
public:
    explicit bad_expected_access(E e) : m_error(std::move(e)) {}
    const char* what() const noexcept override { return "bad expected access"; }
    const E& error() const& noexcept { return m_error; }

private:
    E m_error;
};

template <class T, class E>
class expected {
public:
    using value_type = T;
    using error_type = E;
    using unexpected_type = unexpected<E>;

    constexpr expected() requires std::is_default_constructible_v<T> : m_v(std::in_place_index<0>) {}
    template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, expected> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t> &&
             std::is_constructible_v<T, U>) constexpr expected(U&& v)
        : m_v(std::in_place_index<0>, std::forward<U>(v)) {}
    template <class G>
    constexpr expected(const unexpected<G>& e) : m_v(std::in_place_index<1>, e.error()) {}
    template <class G>
    constexpr expected(unexpected<G>&& e) : m_v(std::in_place_index<1>, std::move(e).error()) {}
    template <class... Args>
    constexpr explicit expected(std::in_place_t, Args&&... args)
        : m_v(std::in_place_index<0>, std::forward<Args>(args)...) {}
    template <class... Args>
    constexpr explicit expected(unexpect_t, Args&&... args)
        : m_v(std::in_place_index<1>, std::forward<Args>(args)...) {}

    constexpr bool has_value() const noexcept { return m_v.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr T& value() & {
        check();
        return std::get<0>(m_v);
    }
    constexpr const T& value() const& {
        check();
        return std::get<0>(m_v);
    }
    constexpr T&& value() && {
        check();
        return std::move(std::get<0>(m_v));
    }
    constexpr T& operator*() & noexcept { return std::get<0>(m_v); }
    constexpr const T& operator*() const& noexcept { return std::get<0>(m_v); }
    constexpr T&& operator*() && noexcept { return std::move(std::get<0>(m_v)); }
    constexpr T* operator->() noexcept { return &std::get<0>(m_v); }
    constexpr const T* operator->() const noexcept { return &std::get<0>(m_v); }
    constexpr E& error() & noexcept { return std::get<1>(m_v); }
    constexpr const E& error() const& noexcept { return std::get<1>(m_v); }
    constexpr E&& error() && noexcept { return std::move(std::get<1>(m_v)); }
    template <class U>
    constexpr T value_or(U&& other) const& {
        return has_value() ? **this : static_cast<T>(std::forward<U>(other));
    }
    template <class U>
    constexpr T value_or(U&& other) && {
        return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(other));
    }
    template <class... Args>
    constexpr T& emplace(Args&&... args) {
        return m_v.template emplace<0>(std::forward<Args>(args)...);
    }
    friend constexpr bool operator==(const expected& a, const expected& b) { return a.m_v == b.m_v; }

private:
    void check() const {
        if (!has_value()) throw bad_expected_access<E>(std::get<1>(m_v));
    }
    std::variant<T, E> m_v;
};

template <class E>
class expected<void, E> {
public:
    using value_type = void;
    using error_type = E;
    using unexpected_type = unexpected<E>;

    constexpr expected() noexcept {}
    template <class G>
    constexpr expected(const unexpected<G>& e) : m_error(e.error()) {}
    template <class G>
    constexpr expected(unexpected<G>&& e) : m_error(std::move(e).error()) {}
    constexpr explicit expected(std::in_place_t) noexcept {}

    constexpr bool has_value() const noexcept { return !m_error; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr void value() const {
        if (m_error) throw bad_expected_access<E>(*m_error);
    }
    constexpr void operator*() const noexcept {}
    constexpr E& error() & noexcept { return *m_error; }
    constexpr const E& error() const& noexcept { return *m_error; }
    constexpr E&& error() && noexcept { return std::move(*m_error); }

private:
    // The error need not have a default value.
    std::optional<E> m_error;
};

}  // namespace std

#endif
