// Well-formed UTF-8 for text that arrives from outside (a remote client's lines): each ill-formed
// sequence becomes U+FFFD, one per maximal subpart (the longest prefix of a well-formed sequence,
// or else one byte), as Unicode recommends and as browsers and most decoders do.
#pragma once

#include <string>
#include <string_view>

#include "Main/InternalExport.h"

namespace Zelvane::Debuger {

/// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
LAUNCHER_SHELL_INTERNAL_API bool IsValidUtf8(std::string_view text) noexcept;
/// `text` with each maximal ill-formed subpart replaced by U+FFFD; well-formed text comes back as is.
LAUNCHER_SHELL_INTERNAL_API std::string ToValidUtf8(std::string_view text);

}  // namespace Zelvane::Debuger
