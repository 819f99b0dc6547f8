// libFuzzer target: random text as a bridge call's arguments, read by every command's reader.
// Each reading must either give a value or the bridge's argument error, never both or neither.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/arguments.h"

namespace {

template <typename T>
void Check(const commands::Reading<T>& reading) {
  if (reading.value.has_value() == !reading.error.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto args = commands::ParseArguments("fuzz", text);
  Check(args);
  if (!args) return 0;
  Check(commands::ReadUrlArgs("open_external", *args.value));
  Check(commands::ReadUrlArgs("sign_in", *args.value));
  auto save = commands::ReadSaveFileArgs("save_file", *args.value);
  Check(save);
  if (save) {
    // Every byte read came from an integer 0-255 of the array, in order.
    const auto& array = (*args.value)["bytes"];
    if (array.size() != save.value->bytes.size()) std::abort();
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (array[i].get<std::int64_t>() != save.value->bytes[i]) std::abort();
    }
  }
  return 0;
}
