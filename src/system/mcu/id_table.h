// The MCUs' identification texts, kept for the process: one position for each MCU of the capabilities' list, each
// with a main text and two child texts.
#pragma once

#include "base/log.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kel::system::mcu {

constexpr size_t kIdPositions = 16;
constexpr size_t kIdSlots = 3;

/// Clears @p position and stores the texts of an identification answer's entries there. @return The texts found.
size_t storeIdAnswer(size_t position, uint32_t type, std::span<const uint8_t> entries, Caller caller);

/// The first position, in order, whose main text or, failing it, one of whose child texts stands in @p data.
std::optional<size_t> findMcuId(std::span<const uint8_t> data, Caller caller);

/// Whether @p text stands in @p data, at an offset from 0 to size - length - 1: a text that ends the data is not
/// found, as the loaders' images have always been searched. Logs the search as @p caller.
bool occursIn(std::span<const uint8_t> data, std::string_view text, Caller caller);

} // namespace kel::system::mcu
