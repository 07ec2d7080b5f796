// The short constant lists of codes (SoCs, states) that choose a behaviour.
#pragma once

#include <algorithm>
#include <ranges>

namespace kel {

/// True when `value` is among `values`.
template <std::ranges::input_range Values, class Value>
constexpr bool isOneOf(const Value& value, const Values& values)
{
    return std::ranges::find(values, value) != std::ranges::end(values);
}

} // namespace kel
