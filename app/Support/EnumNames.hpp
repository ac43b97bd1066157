#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wendlow {

// Stored names of an enumeration whose cases run 0..N-1 in declaration order.
// Specialise with `static constexpr std::array<std::string_view, N> names{...}`.
template <class E>
struct EnumNames;

// The stored name of `value`.
template <class E>
std::string toString(E value) {
    const auto& names = EnumNames<E>::names;
    const auto i = static_cast<std::size_t>(value);
    return i < names.size() ? std::string(names[i]) : std::string();
}

// The case whose name is exactly `text` (case-sensitive); nullopt for any other text.
template <class E>
std::optional<E> fromString(std::string_view text) {
    const auto& names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

// Every case in declaration order.
template <class E>
constexpr auto allCases() {
    constexpr std::size_t n = EnumNames<E>::names.size();
    std::array<E, n> out{};
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<E>(i);
    return out;
}

}  // namespace wendlow
