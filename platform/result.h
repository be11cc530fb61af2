#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vexu {

// A failure as the page or the user sees it: the exact text, nothing else.
struct Error {
    std::string message;
};

// Either a value or an Error. Library error codes are turned into an Error where the library is called, so the
// text travels unchanged to whoever reports it.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(state_); }
    Error&& take_error() { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const { return error_; }
    Error&& take_error() { return std::move(error_); }

private:
    Error error_;
    bool ok_ = true;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

}  // namespace vexu

// Propagates the error of a Result-returning expression; yields nothing on success.
#define VEXU_TRY(expr)                                        \
    do {                                                      \
        auto vexu_try_result_ = (expr);                       \
        if (!vexu_try_result_) return vexu_try_result_.take_error(); \
    } while (false)
