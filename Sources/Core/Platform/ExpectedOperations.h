#pragma once

#include <expected>
#include <functional>
#include <type_traits>
#include <utility>

// The monadic operations of std::expected (and_then, transform, or_else), which GCC 12's library does
// not have yet, as free functions with the same meaning: a failure passes through unchanged, a value is
// handed to the function. Once the library has the members, calls can move to them one by one.
namespace corvane {

template <typename Expected, typename F> auto andThen(Expected&& result, F&& f) {
    using T = typename std::remove_cvref_t<Expected>::value_type;
    if constexpr (std::is_void_v<T>) {
        using R = std::remove_cvref_t<std::invoke_result_t<F>>;
        if (!result)
            return R(std::unexpect, std::forward<Expected>(result).error());
        return std::invoke(std::forward<F>(f));
    } else {
        using R = std::remove_cvref_t<std::invoke_result_t<F, decltype(*std::forward<Expected>(result))>>;
        if (!result)
            return R(std::unexpect, std::forward<Expected>(result).error());
        return std::invoke(std::forward<F>(f), *std::forward<Expected>(result));
    }
}

template <typename Expected, typename F> auto transform(Expected&& result, F&& f) {
    using T = typename std::remove_cvref_t<Expected>::value_type;
    using E = typename std::remove_cvref_t<Expected>::error_type;
    if constexpr (std::is_void_v<T>) {
        using U = std::remove_cv_t<std::invoke_result_t<F>>;
        if (!result)
            return std::expected<U, E>(std::unexpect, std::forward<Expected>(result).error());
        if constexpr (std::is_void_v<U>) {
            std::invoke(std::forward<F>(f));
            return std::expected<U, E>();
        } else {
            return std::expected<U, E>(std::invoke(std::forward<F>(f)));
        }
    } else {
        using U = std::remove_cv_t<std::invoke_result_t<F, decltype(*std::forward<Expected>(result))>>;
        if (!result)
            return std::expected<U, E>(std::unexpect, std::forward<Expected>(result).error());
        if constexpr (std::is_void_v<U>) {
            std::invoke(std::forward<F>(f), *std::forward<Expected>(result));
            return std::expected<U, E>();
        } else {
            return std::expected<U, E>(std::invoke(std::forward<F>(f), *std::forward<Expected>(result)));
        }
    }
}

template <typename Expected, typename F> auto orElse(Expected&& result, F&& f) {
    using R = std::remove_cvref_t<std::invoke_result_t<F, decltype(std::forward<Expected>(result).error())>>;
    if (result)
        return R(std::forward<Expected>(result));
    return std::invoke(std::forward<F>(f), std::forward<Expected>(result).error());
}

} // namespace corvane
