// Arguments that may be missing. The shell's texts distinguish a missing array or text (an
// argument-none error) from an empty one, so operations that make that distinction take these.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace engine {

/// A byte array that may be missing: `std::nullopt` is missing, an empty span is empty.
using BytesArg = std::optional<std::span<const std::uint8_t>>;
/// A text that may be missing: `std::nullopt` is missing, "" is empty.
using TextArg = std::optional<std::string_view>;
/// The byte array the engine and the shell return and own.
using Bytes = std::vector<std::uint8_t>;

}  // namespace engine
