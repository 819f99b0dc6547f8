// Packaged files are kept compressed and expanded afresh for every request.
#include <brotli/decode.h>

#include <string>

#include "assets.h"

namespace assets {

std::optional<std::string> decompress(const PackedFile& file) {
  std::string bytes(file.size, '\0');
  std::size_t decoded_size = bytes.size();
  const auto result = BrotliDecoderDecompress(
      file.compressed.size(), reinterpret_cast<const uint8_t*>(file.compressed.data()),
      &decoded_size, reinterpret_cast<uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file.size) return std::nullopt;
  return bytes;
}

}  // namespace assets
