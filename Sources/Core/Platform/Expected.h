#pragma once

#include <expected>
#include <functional>
#include <type_traits>
#include <utility>

namespace corvane {

// The monadic operations of std::expected (and_then, transform, or_else, transform_error) as free
// functions: GCC 12's library has the type but not its member operations. Each behaves as the member of
// the same name, so a call site reads `andThen(open(path), [](File& f) { ... })` now and becomes
// `open(path).and_then(...)` unchanged in meaning once the library catches up.

namespace expected_detail {

template <typename Exp> using Plain = std::remove_cvref_t<Exp>;

// What `f` returns when called with the value of `e` (nothing for an expected<void, E>).
template <typename Exp, typename F> struct ValueResult {
    using type = std::remove_cv_t<std::invoke_result_t<F, decltype(*std::declval<Exp>())>>;
};
template <typename Exp, typename F>
requires std::is_void_v<typename Plain<Exp>::value_type>
struct ValueResult<Exp, F> {
    using type = std::remove_cv_t<std::invoke_result_t<F>>;
};

template <typename Exp, typename F> decltype(auto) invokeWithValue(Exp&& e, F&& f) {
    if constexpr (std::is_void_v<typename Plain<Exp>::value_type>)
        return std::invoke(std::forward<F>(f));
    else
        return std::invoke(std::forward<F>(f), *std::forward<Exp>(e));
}

} // namespace expected_detail

// f(value) when `e` holds one, which returns the next expected; the error passes through otherwise.
template <typename Exp, typename F> auto andThen(Exp&& e, F&& f) {
    using Result = typename expected_detail::ValueResult<Exp, F>::type;
    static_assert(
        std::is_same_v<typename Result::error_type, typename expected_detail::Plain<Exp>::error_type>,
        "andThen keeps the error type");
    if (!e)
        return Result(std::unexpect, std::forward<Exp>(e).error());
    return expected_detail::invokeWithValue(std::forward<Exp>(e), std::forward<F>(f));
}

// f(value) when `e` holds one, as the value of the result; the error passes through otherwise.
template <typename Exp, typename F> auto transform(Exp&& e, F&& f) {
    using Value = typename expected_detail::ValueResult<Exp, F>::type;
    using Result = std::expected<Value, typename expected_detail::Plain<Exp>::error_type>;
    if (!e)
        return Result(std::unexpect, std::forward<Exp>(e).error());
    if constexpr (std::is_void_v<Value>) {
        expected_detail::invokeWithValue(std::forward<Exp>(e), std::forward<F>(f));
        return Result();
    } else {
        return Result(expected_detail::invokeWithValue(std::forward<Exp>(e), std::forward<F>(f)));
    }
}

// f(error) when `e` holds one, which returns the replacement expected; the value passes through otherwise.
template <typename Exp, typename F> auto orElse(Exp&& e, F&& f) {
    using Result = std::remove_cv_t<std::invoke_result_t<F, decltype(std::forward<Exp>(e).error())>>;
    static_assert(
        std::is_same_v<typename Result::value_type, typename expected_detail::Plain<Exp>::value_type>,
        "orElse keeps the value type");
    if (e) {
        if constexpr (std::is_void_v<typename Result::value_type>)
            return Result();
        else
            return Result(std::in_place, *std::forward<Exp>(e));
    }
    return std::invoke(std::forward<F>(f), std::forward<Exp>(e).error());
}

// f(error) when `e` holds one, as the error of the result; the value passes through otherwise.
template <typename Exp, typename F> auto transformError(Exp&& e, F&& f) {
    using Value = typename expected_detail::Plain<Exp>::value_type;
    using Error = std::remove_cv_t<std::invoke_result_t<F, decltype(std::forward<Exp>(e).error())>>;
    using Result = std::expected<Value, Error>;
    if (!e)
        return Result(std::unexpect, std::invoke(std::forward<F>(f), std::forward<Exp>(e).error()));
    if constexpr (std::is_void_v<Value>)
        return Result();
    else
        return Result(std::in_place, *std::forward<Exp>(e));
}

} // namespace corvane
