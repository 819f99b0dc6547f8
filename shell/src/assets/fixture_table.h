// A small asset table for tests, compressed the way the packer does it.
#pragma once

#include <brotli/encode.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "table.h"

namespace assets {

class FixtureTable {
 public:
  // `files` as key and content, in any order.
  FixtureTable(std::vector<std::pair<std::string, std::string>> files,
               std::vector<std::string_view> script_hashes = {})
      : hashes_(std::move(script_hashes)) {
    std::sort(files.begin(), files.end());
    for (const auto& [key, content] : files) {
      keys_.push_back(key);
      compressed_.push_back(compress(content));
      files_.push_back({keys_.back(), compressed_.back(), content.size()});
    }
  }

  Table table() const { return Table{files_, hashes_}; }

  static std::string compress(const std::string& content) {
    std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                          reinterpret_cast<const uint8_t*>(content.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
  }

 private:
  std::deque<std::string> keys_;  // a deque keeps the views into it valid as it grows
  std::deque<std::string> compressed_;
  std::vector<PackedFile> files_;
  std::vector<std::string_view> hashes_;
};

}  // namespace assets
