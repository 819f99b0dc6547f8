// Secure random values, digests and certificate files (OpenSSL libcrypto).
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
// The SHA-256 digest of `text`, as base64url without padding (a PKCE S256 code challenge).
std::string sha256_base64url(std::string_view text);
// How many PEM certificates the file holds; -1 when it cannot be opened.
int pem_certificate_count(const std::string& path);

}  // namespace tarvel
