#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vexu {

// A failure as the page or the user sees it: the exact text, nothing else.
struct Error {
    std::string message;
};

// Either a value or an error, by default an Error. Library error codes are turned into an Error where the
// library is called, so the text travels unchanged to whoever reports it.
template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    // std::addressof, since a value type may overload unary & (a COM pointer's releases what it holds).
    T* operator->() { return std::addressof(value()); }
    const T* operator->() const { return std::addressof(value()); }

    const E& error() const { return std::get<1>(state_); }
    E& error() { return std::get<1>(state_); }
    E&& take_error() { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const E& error() const { return error_; }
    E& error() { return error_; }
    E&& take_error() { return std::move(error_); }

private:
    E error_{};
    bool ok_ = true;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

namespace detail {

template <class T, class E>
T try_value(Result<T, E>&& result) {
    return std::move(result).value();
}

template <class E>
void try_value(Result<void, E>&&) {}

}  // namespace detail

}  // namespace vexu

// Evaluates a Result-returning expression: on failure returns its error from the enclosing function, otherwise
// yields its value (nothing for Result<void>), as in `auto file = VEXU_TRY(open(path));`. A statement expression,
// which GCC and Clang both accept.
#define VEXU_TRY(expr)                                                          \
    __extension__({                                                             \
        auto vexu_try_result_ = (expr);                                         \
        if (!vexu_try_result_) return std::move(vexu_try_result_).take_error(); \
        ::vexu::detail::try_value(std::move(vexu_try_result_));                 \
    })
