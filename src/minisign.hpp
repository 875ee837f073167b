#pragma once
// Minisign signatures (Ed25519, legacy and prehashed with BLAKE2b-512), as
// the update package carries them, and the signed version in the trusted
// comment.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zv {

// public_key: the Base64 line of a minisign public key (or the whole .pub
// text, or that text Base64-encoded). signature_b64: the whole signature file,
// Base64-encoded. announced_version: the version the manifest offered; the
// trusted comment must name the same one ("version:" field), so that an older
// signed package cannot be passed off as the announced release.
Result<void> verify_update_signature(std::span<const std::uint8_t> data, std::string_view signature_b64,
                                     std::string_view public_key, std::string_view announced_version);

}  // namespace zv
