// The app-local origin: answers every request of the main webview from the packaged client files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table.h"

namespace assets {

struct Answer {
  int status;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
  std::string body;
};

// Answers a request on the app-local origin. `request_path` is the address's path ("/",
// "/img/x.svg"); a query or fragment still attached is ignored.
Answer serve(std::string_view request_path);
Answer serve(const Table& table, std::string_view request_path);

// Percent-decodes `text` and reads the bytes as UTF-8, invalid sequences becoming U+FFFD.
std::string percent_decode(std::string_view text);

// The file name a request path asks for: without query, fragment, one trailing "/" and the leading
// "/", percent-decoded; "index.html" when nothing is left.
std::string requested_name(std::string_view request_path);

// The file stored under exactly `key` ("/img/icon-192.png"), or null.
const PackedFile* find_key(const Table& table, std::string_view key);

// The file that answers `request_path`: "/name", "/name.html", "/name/index.html", else
// "/index.html". Null only when the table has none of them.
const PackedFile* find_file(const Table& table, std::string_view request_path);

// The content type of a file's bytes asked for by `path`: a known binary signature wins unless the
// path ends in ".svg"; then the path's suffix decides, "text/html" when unknown.
std::optional<std::string_view> sniff_content_type(std::string_view bytes);
std::string_view content_type_for_suffix(std::string_view path);
std::string_view content_type(std::string_view path, std::string_view bytes);

// The policy configured for the shell: fixed directives with connect-src naming 'self', the bridge
// transport's sources (space-separated, may be empty), the service and the identity provider.
std::string configured_policy(std::string_view bridge_sources, std::string_view service_origin,
                              std::string_view identity_origin);
// `policy` with `script_hashes` added to its script-src after the sources it already has.
std::string with_script_hashes(std::string_view policy,
                               std::span<const std::string_view> script_hashes);
// The Content-Security-Policy sent with every HTML file: the configured policy from the build-time
// settings plus the packaged scripts' hashes.
std::string policy_header(std::span<const std::string_view> script_hashes);

// The file's original bytes; std::nullopt when the stored stream is damaged.
std::optional<std::string> decompress(const PackedFile& file);

}  // namespace assets
