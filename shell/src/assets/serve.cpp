// Answers for the app-local origin.
#include <string>
#include <string_view>

#include "assets.h"

namespace assets {

Answer serve(const Table& table, std::string_view request_path) {
  const PackedFile* file = find_file(table, request_path);
  std::optional<std::string> bytes = file ? decompress(*file) : std::nullopt;
  // A path with no file and a stream that fails to decompress end in the same 500.
  if (!bytes) return Answer{500, "text/plain", {}, "The packaged client files are damaged."};
  const std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  // Braces evaluate left to right, so content_type() reads the bytes before they are moved.
  Answer answer{200, std::string(content_type(path, *bytes)), {}, std::move(*bytes)};
  // Tests the key, as "/" is answered from "/index.html".
  if (file->key.ends_with(".html")) {
    answer.headers.emplace_back("Content-Security-Policy", policy_header(table.script_hashes));
  }
  return answer;
}

}  // namespace assets
