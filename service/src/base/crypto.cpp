/*
 * Makes random tokens, record ids and digest texts from raw bytes supplied by OpenSSL, and counts
 * the certificates in a PEM file. One private helper draws or hashes the bytes, and a second step
 * spells them as base64url or lower-case hex. A failed random draw or digest throws, so a caller
 * can't mistake an error for a token; the certificate count reports a file it can't open by its
 * result instead.
 */
#include "base/crypto.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <stdexcept>
#include <vector>

namespace tarvel {

namespace {
std::vector<unsigned char> random_bytes(std::size_t n) {
  std::vector<unsigned char> out(n);
  if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) {
    throw std::runtime_error("the system's random source failed");
  }
  return out;
}

std::string base64url(const std::vector<unsigned char>& data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left over gives two characters and two bytes give three, with zero bits filling the
  // last one. So 32 bytes are ten groups of 3 and a rest of 2: 40 + 3 = 43 characters.
  if (data.size() - i == 1) {
    unsigned v = data[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (data.size() - i == 2) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::vector<unsigned char> sha256(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return {digest, digest + length};
}
}  // namespace

std::string random_token(std::size_t bytes) { return base64url(random_bytes(bytes)); }

std::string new_id(std::string_view prefix) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(prefix);
  out += '_';
  for (unsigned char b : random_bytes(8)) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string sha256_hex(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : sha256(text)) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string sha256_base64url(std::string_view text) { return base64url(sha256(text)); }

int pem_certificate_count(const std::string& path) {
  BIO* file = BIO_new_file(path.c_str(), "r");
  if (!file) return -1;
  int count = 0;
  // A null result ends the count, at the end of the file or at a certificate that can't be parsed,
  // so later ones aren't counted. Each certificate read is owned here and must be freed.
  while (X509* cert = PEM_read_bio_X509(file, nullptr, nullptr, nullptr)) {
    X509_free(cert);
    ++count;
  }
  // The read that ends the loop leaves its "no more certificates" on the error queue.
  ERR_clear_error();
  BIO_free(file);
  return count;
}

}  // namespace tarvel
