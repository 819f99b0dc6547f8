// The packaged client files as the shell carries them: brotli-compressed bytes by key.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace assets {

struct PackedFile {
  std::string_view key;         // "/" + the file's path in the client build, "/" separated
  std::string_view compressed;  // brotli stream
  std::size_t size;             // length of the file before compression
};

struct Table {
  std::span<const PackedFile> files;  // sorted by key
  std::span<const std::string_view>
      script_hashes;  // "'sha256-…'" for every ".js" file, in key order
};

// The table compiled into this program (generated at build time from the client build).
const Table& packaged_table();

}  // namespace assets
