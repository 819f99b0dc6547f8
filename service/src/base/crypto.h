// Secure random values and digests (OpenSSL libcrypto).
#pragma once

#include <string>
#include <string_view>

namespace tarvel {

// `bytes` random bytes from the system's secure source, as base64url without padding.
std::string random_token(std::size_t bytes = 32);
// A new opaque record id: a short prefix and 16 random hex digits.
std::string new_id(std::string_view prefix);
// The SHA-256 digest of `text`, as lower-case hex.
std::string sha256_hex(std::string_view text);

}  // namespace tarvel
