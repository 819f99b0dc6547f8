// libFuzzer target: any bytes either read as a statement or fail with a ReadError; nothing else
// (no crash, no other exception, no sanitizer report).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import/formats/ofx/ofx_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    tarvel::import::read_ofx(bytes);
  } catch (const tarvel::import::ReadError&) {
  }
  return 0;
}
