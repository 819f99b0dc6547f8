// save_file: the system's Save As dialog on the main thread, then the bytes written to the chosen
// file on the task runtime.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib.h"
#include "platform/platform.h"

namespace commands {

// Removes the nine characters no file name may hold on Windows (" * / : < > ? \ |) and keeps
// everything else as it is, in order.
std::string CleanFileName(std::string_view name);

// "No such file or directory (os error 2)": the system's text for `error` and its number.
std::string OsErrorText(int error);

// Writes all of `bytes` to `fd`, going on after short writes and repeating writes the system
// interrupts. `write` is the system's write, replaceable in tests.
using WriteFunction = ssize_t (*)(int fd, const void* data, std::size_t size);
platform::Status WriteAll(int fd, std::span<const std::uint8_t> bytes,
                          WriteFunction write = nullptr);

// Creates the file at `path` or empties it, writes `bytes` and closes it. A file that fails part
// of the way through is left as far as it got.
platform::Status WriteFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Runs save_file; called on the task runtime. Answers null after writing or a cancelled dialog.
void SaveFile(const std::shared_ptr<shell::App>& app, std::string name,
              std::vector<std::uint8_t> bytes, platform::BridgeReply reply);

}  // namespace commands
