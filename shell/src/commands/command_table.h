// The shell's bridge commands: their names, kinds and argument readers, and the dispatcher that
// the bridge transport calls with every call it lets through.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "commands/arguments.h"
#include "commands/permissions.h"
#include "lib.h"
#include "platform/platform.h"

namespace commands {

enum class Kind {
  kImmediate,     // runs and answers on the main thread
  kAsynchronous,  // runs as a task on the task runtime and answers when it ends
};

// A call whose arguments have been read, ready to run.
using Run = std::function<void(const std::shared_ptr<shell::App>& app, platform::BridgeReply)>;

struct Command {
  std::string_view name;
  Kind kind;
  // Reads the call's arguments; the bridge's argument error when one is missing or mistyped.
  std::function<Reading<Run>(const nlohmann::json& args)> read;
};

const std::vector<Command>& CommandTable();
std::vector<std::string> CommandNames();

// "unknown command {name}".
std::string UnknownCommand(std::string_view name);

// The bridge host: the shell's permission set first, then the command by its exact name, its
// arguments, and the command itself.
platform::BridgeHost MakeDispatcher(const std::shared_ptr<shell::App>& app);

}  // namespace commands
