// The shell's permission set: an "allow-" and a "deny-" identifier per command, and the grants
// that say which window, on which page origin, holds which identifiers. The bridge checks it
// before any command code runs.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace commands {

// "allow-save-file" for ("save_file", true), "deny-save-file" for ("save_file", false).
std::string PermissionId(std::string_view command, bool allow);

struct Grant {
  std::string window_label;
  std::string origin;
  std::set<std::string, std::less<>> permissions;
};

class Permissions {
 public:
  // `commands` are the names of the command table; every identifier is made from them.
  Permissions(std::vector<std::string> commands, std::vector<Grant> grants);

  // The shell's own: the main window on the app-local origin holds the allow entry of every
  // command; nothing else is granted (the sign-in window shows outside pages and gets nothing).
  static Permissions ForShell(std::vector<std::string> commands);

  // Every identifier of the set, allow and deny, in the table's order.
  std::vector<std::string> identifiers() const;

  // Whether the call's window and page origin hold a grant that allows the command and does not
  // deny it. Names outside the table pass for windows with a grant, so that the dispatcher can
  // answer them with its unknown-command error.
  bool allowed(const platform::BridgeCall& call) const;

 private:
  std::vector<std::string> commands_;
  std::vector<Grant> grants_;
};

}  // namespace commands
