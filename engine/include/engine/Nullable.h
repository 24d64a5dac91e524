// Arguments that may be missing. The shell's texts distinguish a missing array or text (an
// argument-none error) from an empty one, so operations that make that distinction take these.
//
// Each is a pointer and a length, 16 bytes and trivially copyable, so the psABIs pass it in two
// registers: a caller builds one from a span, a vector, a string or a literal with no stores at
// all. (An optional of a span is 24 bytes and goes through memory: the caller's narrow stores and
// the callee's wide reloads then miss store forwarding, which cost short calls several times
// their work.) Missing is a length no array can have, so an empty array, whatever its pointer,
// stays empty.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <ranges>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Export.h"

namespace engine {

namespace detail {

inline constexpr std::size_t kMissingLength = std::numeric_limits<std::size_t>::max();

/// Lends `operator->` a view that lives for the full expression.
template <class View>
struct TESSERA_ENGINE_API ArrowProxy {
  View view;
  constexpr const View* operator->() const noexcept { return &view; }
};

/// A contiguous range of bytes, other than the argument type itself.
template <class R, class Self>
concept ByteRange =
    !std::same_as<std::remove_cvref_t<R>, Self> && std::ranges::contiguous_range<R> && std::ranges::sized_range<R> &&
    std::same_as<std::remove_cv_t<std::ranges::range_value_t<R>>, std::uint8_t>;

}  // namespace detail

/// A byte array that may be missing: `std::nullopt` (or `{}`) is missing, an empty array is empty.
class TESSERA_ENGINE_API BytesArg {
 public:
  using View = std::span<const std::uint8_t>;

  /// Missing.
  constexpr BytesArg() noexcept = default;
  /// Missing.
  constexpr BytesArg(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor)
  /// The bytes of a span, a vector, an array or any contiguous range of bytes, borrowed.
  template <class R>
  requires detail::ByteRange<R, BytesArg>
  constexpr BytesArg(R&& bytes) noexcept  // NOLINT(google-explicit-constructor,bugprone-forwarding-reference-overload)
      : data_(std::ranges::data(bytes)), size_(std::ranges::size(bytes)) {}
  /// The bytes of `bytes`, or missing when it holds none.
  template <class R>
  requires detail::ByteRange<const R&, BytesArg>
  constexpr BytesArg(const std::optional<R>& bytes) noexcept  // NOLINT(google-explicit-constructor)
  {
    if (bytes) *this = BytesArg(*bytes);
  }

  constexpr bool has_value() const noexcept { return size_ != detail::kMissingLength; }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  /// The bytes; only when present.
  constexpr View operator*() const noexcept { return {data_, size_}; }
  constexpr detail::ArrowProxy<View> operator->() const noexcept { return {**this}; }
  /// The bytes; std::bad_optional_access when missing.
  constexpr View value() const {
    if (!has_value()) throw std::bad_optional_access();
    return **this;
  }
  friend constexpr bool operator==(BytesArg arg, std::nullopt_t) noexcept { return !arg.has_value(); }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = detail::kMissingLength;
};

/// A text that may be missing: `std::nullopt`, `{}` or a null `const char*` is missing, "" is empty.
class TESSERA_ENGINE_API TextArg {
 public:
  using View = std::string_view;

  /// Missing.
  constexpr TextArg() noexcept = default;
  /// Missing.
  constexpr TextArg(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor)
  /// The characters up to the terminating zero; missing for a null pointer.
  constexpr TextArg(const char* text) noexcept  // NOLINT(google-explicit-constructor)
  {
    if (text != nullptr) *this = TextArg(std::string_view(text));
  }
  constexpr TextArg(std::string_view text) noexcept  // NOLINT(google-explicit-constructor)
      : data_(text.data()), size_(text.size()) {}
  constexpr TextArg(const std::string& text) noexcept  // NOLINT(google-explicit-constructor)
      : data_(text.data()), size_(text.size()) {}
  /// The text of `text`, or missing when it holds none.
  template <class S>
  requires std::convertible_to<const S&, std::string_view>
  constexpr TextArg(const std::optional<S>& text) noexcept  // NOLINT(google-explicit-constructor)
  {
    if (text) *this = TextArg(std::string_view(*text));
  }

  constexpr bool has_value() const noexcept { return size_ != detail::kMissingLength; }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  /// The text; only when present.
  constexpr View operator*() const noexcept { return {data_, size_}; }
  constexpr detail::ArrowProxy<View> operator->() const noexcept { return {**this}; }
  /// The text; std::bad_optional_access when missing.
  constexpr View value() const {
    if (!has_value()) throw std::bad_optional_access();
    return **this;
  }
  /// The text, or `fallback` when missing.
  constexpr View value_or(View fallback) const noexcept { return has_value() ? **this : fallback; }
  friend constexpr bool operator==(TextArg arg, std::nullopt_t) noexcept { return !arg.has_value(); }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = detail::kMissingLength;
};

static_assert(sizeof(BytesArg) == 2 * sizeof(void*) && std::is_trivially_copyable_v<BytesArg>);
static_assert(sizeof(TextArg) == 2 * sizeof(void*) && std::is_trivially_copyable_v<TextArg>);

/// The byte array the engine and the shell return and own.
using Bytes = std::vector<std::uint8_t>;

}  // namespace engine
