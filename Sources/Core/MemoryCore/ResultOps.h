#pragma once

#include <expected>
#include <functional>
#include <type_traits>
#include <utility>

// std::expected's and_then and transform as free functions: GCC 12's library has the type but not its
// member operations, and this area keeps to its own headers and the standard library.
namespace corvane::memorycore {

namespace result_detail {

template <typename Exp> using Plain = std::remove_cvref_t<Exp>;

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

} // namespace result_detail

// f(value) when `e` holds one, which returns the next expected; the error passes through otherwise.
template <typename Exp, typename F> auto andThen(Exp&& e, F&& f) {
    using Next = typename result_detail::ValueResult<Exp, F>::type;
    static_assert(std::is_same_v<typename Next::error_type, typename result_detail::Plain<Exp>::error_type>,
                  "andThen keeps the error type");
    if (!e)
        return Next(std::unexpect, std::forward<Exp>(e).error());
    return result_detail::invokeWithValue(std::forward<Exp>(e), std::forward<F>(f));
}

// f(value) when `e` holds one, as the value of the result; the error passes through otherwise.
template <typename Exp, typename F> auto transform(Exp&& e, F&& f) {
    using Value = typename result_detail::ValueResult<Exp, F>::type;
    using Next = std::expected<Value, typename result_detail::Plain<Exp>::error_type>;
    if (!e)
        return Next(std::unexpect, std::forward<Exp>(e).error());
    if constexpr (std::is_void_v<Value>) {
        result_detail::invokeWithValue(std::forward<Exp>(e), std::forward<F>(f));
        return Next();
    } else {
        return Next(result_detail::invokeWithValue(std::forward<Exp>(e), std::forward<F>(f)));
    }
}

} // namespace corvane::memorycore
