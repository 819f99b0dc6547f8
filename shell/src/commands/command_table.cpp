/*
 * Maps command names to readers and runs a bridge call in two steps. MakeDispatcher() supplies a
 * permission check and Dispatch(), which looks the name up, parses the arguments and has the
 * command's reader bind them into a Run; only then does the command start, at once or as a posted
 * task. Lookup and argument failures reject the reply before the command has run. The reply is
 * moved along this path, so one branch at a time owns it and answers.
 */
#include "commands/command_table.h"

#include <asio/post.hpp>
#include <utility>

#include "commands/app_info.h"
#include "commands/save_file.h"
#include "navigation/outside.h"
#include "signin/sign_in.h"

namespace commands {
namespace {

template <typename F>
Reading<Run> Ready(F run) {
  return Reading<Run>::Ok(Run(std::move(run)));
}

std::vector<Command> MakeTable() {
  std::vector<Command> table;
  table.push_back({"app_info", Kind::kImmediate, [](const nlohmann::json&) {
                     return Ready(
                         [](const std::shared_ptr<shell::App>& app, platform::BridgeReply reply) {
                           reply.resolve(AppInfo(app->context->version));
                         });
                   }});
  table.push_back({"app_ready", Kind::kImmediate, [](const nlohmann::json&) {
                     return Ready([](const std::shared_ptr<shell::App>&,
                                     platform::BridgeReply reply) { reply.resolve(AppReady()); });
                   }});
  table.push_back({"open_external", Kind::kImmediate, [](const nlohmann::json& args) {
                     auto read = ReadUrlArgs("open_external", args);
                     if (!read) return Reading<Run>::Fail(std::move(read.error));
                     return Ready(
                         [url = std::move(read.value->url)](const std::shared_ptr<shell::App>& app,
                                                            platform::BridgeReply reply) {
                           navigation::OpenOutside(*app->opener, url);
                           reply.resolve("null");
                         });
                   }});
  table.push_back({"save_file", Kind::kAsynchronous, [](const nlohmann::json& args) {
                     auto read = ReadSaveFileArgs("save_file", args);
                     if (!read) return Reading<Run>::Fail(std::move(read.error));
                     // A std::function has to be copyable and this lambda's captures are const, so
                     // the data sits behind a shared pointer: copies of the Run don't copy the
                     // bytes, and SaveFile() can take them by move. That gives the arguments away,
                     // so the Run is good for one call.
                     auto shared = std::make_shared<SaveFileArgs>(std::move(*read.value));
                     return Ready([shared](const std::shared_ptr<shell::App>& app,
                                           platform::BridgeReply reply) {
                       SaveFile(app, std::move(shared->name), std::move(shared->bytes),
                                std::move(reply));
                     });
                   }});
  table.push_back({"sign_in", Kind::kAsynchronous, [](const nlohmann::json& args) {
                     auto read = ReadUrlArgs("sign_in", args);
                     if (!read) return Reading<Run>::Fail(std::move(read.error));
                     // Taken here, as calls come, before the task runtime may reorder them.
                     return Ready(
                         [url = std::move(read.value->url), order = signin::NextCallOrder()](
                             const std::shared_ptr<shell::App>& app, platform::BridgeReply reply) {
                           signin::SignIn(app, url, order, std::move(reply));
                         });
                   }});
  return table;
}

// The pointer stays valid because CommandTable() hands out one static table that isn't changed
// after it is built.
const Command* Find(std::string_view name) {
  for (const auto& command : CommandTable()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

void Dispatch(const std::shared_ptr<shell::App>& app, const platform::BridgeCall& call,
              platform::BridgeReply reply) {
  const Command* command = Find(call.command);
  if (command == nullptr) {
    reply.reject(UnknownCommand(call.command));
    return;
  }
  auto args = ParseArguments(call.command, call.args_json);
  if (!args) {
    reply.reject(std::move(args.error));
    return;
  }
  // Reading happens on the calling thread for both kinds, so mistyped arguments are rejected
  // without a task.
  auto run = command->read(*args.value);
  if (!run) {
    reply.reject(std::move(run.error));
    return;
  }
  if (command->kind == Kind::kImmediate) {
    (*run.value)(app, std::move(reply));
    return;
  }
  // The task owns what it uses: app is a shared pointer kept until the task is gone, and the Run
  // holds its own arguments, so the call may be destroyed first. mutable lets the reply be moved
  // out.
  asio::post(app->env.tasks(),
             [app, run = std::move(*run.value), reply = std::move(reply)]() mutable {
               run(app, std::move(reply));
             });
}

}  // namespace

const std::vector<Command>& CommandTable() {
  // Built on the first call; should two threads arrive together, the language makes one wait while
  // the other builds it.
  static const std::vector<Command> table = MakeTable();
  return table;
}

std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const auto& command : CommandTable()) names.emplace_back(command.name);
  return names;
}

std::string UnknownCommand(std::string_view name) { return "unknown command " + std::string(name); }

platform::BridgeHost MakeDispatcher(const std::shared_ptr<shell::App>& app) {
  // The permission set comes from the table's own names, so a new command needs no second list
  // here.
  auto permissions = std::make_shared<const Permissions>(Permissions::ForShell(CommandNames()));
  return platform::BridgeHost{
      .allowed =
          [permissions](const platform::BridgeCall& call) { return permissions->allowed(call); },
      .dispatch = [app](platform::BridgeCall call,
                        platform::BridgeReply reply) { Dispatch(app, call, std::move(reply)); },
  };
}

}  // namespace commands
