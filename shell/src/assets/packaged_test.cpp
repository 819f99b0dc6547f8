// The table compiled into the shell against the client build it was made from (CLIENT_DIST).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app_settings.h"
#include "assets.h"

namespace assets {
namespace {

namespace fs = std::filesystem;

// Every file of the client build by key.
std::map<std::string, std::string> client_files() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(CLIENT_DIST)) {
    // The recursive iterator yields directories too, and they have no entry in the table.
    if (!entry.is_regular_file()) continue;
    // Binary mode keeps line ends untouched on Windows, where text mode would change the lengths
    // and hashes compared below.
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // relative() with generic_string() yields "/" separators on every platform, so img/mark.svg
    // under CLIENT_DIST gets the key "/img/mark.svg", the form PackedFile::key has.
    files["/" + fs::relative(entry.path(), CLIENT_DIST).generic_string()] = bytes.str();
  }
  return files;
}

// Base64 of the raw digest, the form a policy's 'sha256-…' source takes. SHA-256 gives 32 bytes,
// which encode to 44 characters with padding; the 64-byte buffer also has room for the NUL that
// EVP_EncodeBlock appends and leaves out of its returned length.
std::string sha256_base64(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char text[64] = {};
  const int length = EVP_EncodeBlock(text, digest, static_cast<int>(size));
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

TEST(PackagedTableTest, HoldsEveryFixedName) {
  const Table& table = packaged_table();
  for (std::string_view key :
       {"/index.html", "/manifest.webmanifest", "/cookie-notice/cookie-notice.js",
        "/cookie-notice/cookie-notice.css", "/fonts/bricolage.ttf", "/fonts/atkinson-next.ttf",
        "/fonts/OFL-Bricolage.txt", "/fonts/OFL-Atkinson.txt", "/img/favicon.ico",
        "/img/budget-icon.svg", "/img/mark.svg", "/img/tarvel-budget-light.svg",
        "/img/tarvel-budget-dark.svg", "/img/icon-192.png", "/img/icon-512.png",
        "/img/maskable-512.png", "/img/apple-touch-icon.png"}) {
    // A linear scan, so the result doesn't depend on the table being sorted. EXPECT carries on
    // after a miss, so one run lists all absent names.
    EXPECT_TRUE(std::any_of(table.files.begin(), table.files.end(), [&](const PackedFile& file) {
      return file.key == key;
    })) << key;
  }
}

TEST(PackagedTableTest, EachEntryDecompressesToTheFileOnDisk) {
  const std::map<std::string, std::string> files = client_files();
  const Table& table = packaged_table();
  // The loop below walks the table alone, so a client file with no entry would go unnoticed
  // without this comparison of counts.
  ASSERT_EQ(table.files.size(), files.size());
  for (const PackedFile& file : table.files) {
    SCOPED_TRACE(file.key);
    ASSERT_TRUE(files.contains(std::string(file.key)));
    EXPECT_EQ(decompress(file), files.at(std::string(file.key)));
  }
}

TEST(PackagedTableTest, ScriptHashesAreThoseOfEveryScript) {
  std::vector<std::string> expected;
  for (const auto& [key, bytes] : client_files()) {  // in key order
    if (key.ends_with(".js")) expected.push_back("'sha256-" + sha256_base64(bytes) + "'");
  }
  // Without this, a build with no scripts and a table with no hashes would match and prove
  // nothing.
  ASSERT_FALSE(expected.empty());
  const Table& table = packaged_table();
  EXPECT_EQ(std::vector<std::string>(table.script_hashes.begin(), table.script_hashes.end()),
            expected);
}

// Builds the expected header from the files on disk and the settings, without policy_header(), so
// a mistake in that function can't appear on both sides. Hashes follow 'self' in key order, as the
// map iterates.
TEST(PackagedTableTest, ThePageGoesOutWithTheExactPolicy) {
  const std::map<std::string, std::string> files = client_files();
  std::string script_src = "'self'";
  for (const auto& [key, bytes] : files) {
    if (key.ends_with(".js")) script_src += " 'sha256-" + sha256_base64(bytes) + "'";
  }
  std::string connect_src = "'self'";
  for (std::string_view source : {std::string_view(app_settings::kBridgeConnectSources),
                                  std::string_view(app_settings::kServiceOrigin),
                                  std::string_view(app_settings::kIdentityOrigin)}) {
    if (!source.empty()) connect_src += " " + std::string(source);
  }
  const std::string policy = "default-src 'self'; script-src " + script_src +
                             "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
                             "font-src 'self'; connect-src " +
                             connect_src + "; object-src 'none'";

  // "/settings" and "/transactions/" are routes, not keys of the build; they are answered with the
  // page, as "/" is.
  for (std::string_view path : {"/", "/index.html", "/settings", "/transactions/"}) {
    SCOPED_TRACE(path);
    const Answer answer = serve(path);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type, "text/html");
    EXPECT_EQ(answer.body, files.at("/index.html"));
    ASSERT_EQ(answer.headers.size(), 1u);
    EXPECT_EQ(answer.headers[0].first, "Content-Security-Policy");
    EXPECT_EQ(answer.headers[0].second, policy);
  }
}

TEST(PackagedTableTest, FixedFilesGoOutWithTheirTypes) {
  const std::map<std::string, std::string> files = client_files();
  // The manifest is expected as text/html yet without a header: the policy depends on the key
  // ending in ".html", not on the type.
  const std::map<std::string, std::string> types = {
      {"/manifest.webmanifest", "text/html"},
      {"/cookie-notice/cookie-notice.js", "text/javascript"},
      {"/cookie-notice/cookie-notice.css", "text/css"},
      {"/fonts/bricolage.ttf", "application/font-sfnt"},
      {"/fonts/atkinson-next.ttf", "application/font-sfnt"},
      {"/fonts/OFL-Bricolage.txt", "text/plain"},
      {"/img/favicon.ico", "image/vnd.microsoft.icon"},
      {"/img/budget-icon.svg", "image/svg+xml"},
      {"/img/mark.svg", "image/svg+xml"},
      {"/img/icon-512.png", "image/png"},
      {"/img/apple-touch-icon.png", "image/png"},
  };
  for (const auto& [path, type] : types) {
    SCOPED_TRACE(path);
    const Answer answer = serve(path);
    EXPECT_EQ(answer.content_type, type);
    EXPECT_EQ(answer.body, files.at(path));
    EXPECT_TRUE(answer.headers.empty());
  }
  // %2D is an encoded "-", so the lookup has to decode the path before it can match a key.
  EXPECT_EQ(serve("/img/budget%2Dicon.svg").body, files.at("/img/budget-icon.svg"));
}

}  // namespace
}  // namespace assets
