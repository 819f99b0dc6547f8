// libFuzzer target: any bytes either read as a statement or fail with a ReadError; nothing else
// (no crash, no other exception, no sanitizer report).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import/formats/csv/csv_guess.h"
#include "import/formats/csv/csv_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    auto table = tarvel::import::read_csv_table(bytes);
    auto guess = tarvel::import::guess_mapping(table);
    tarvel::import::read_csv_statement(table, guess.mapping);
  } catch (const tarvel::import::ReadError&) {
  }
  return 0;
}
