/*
 * Decides whether a bridge call may go on by matching its window label and origin with the grants,
 * and spells identifiers through PermissionId both when granting and when checking so that the two
 * agree.
 */
#include "commands/permissions.h"

#include <algorithm>
#include <utility>

namespace commands {

std::string PermissionId(std::string_view command, bool allow) {
  std::string id = allow ? "allow-" : "deny-";
  for (char c : command) id.push_back(c == '_' ? '-' : c);
  return id;
}

Permissions::Permissions(std::vector<std::string> commands, std::vector<Grant> grants)
    : commands_(std::move(commands)), grants_(std::move(grants)) {}

Permissions Permissions::ForShell(std::vector<std::string> commands) {
  Grant main{.window_label = "main", .origin = platform::kAppOrigin, .permissions = {}};
  for (const auto& command : commands) main.permissions.insert(PermissionId(command, true));
  return Permissions(std::move(commands), {std::move(main)});
}

std::vector<std::string> Permissions::identifiers() const {
  std::vector<std::string> ids;
  for (const auto& command : commands_) ids.push_back(PermissionId(command, true));
  for (const auto& command : commands_) ids.push_back(PermissionId(command, false));
  return ids;
}

bool Permissions::allowed(const platform::BridgeCall& call) const {
  const bool known = std::find(commands_.begin(), commands_.end(), call.command) != commands_.end();
  const std::string allow = PermissionId(call.command, true);
  const std::string deny = PermissionId(call.command, false);
  bool granted = false;
  // The scan goes on after an allow is found, because a later grant for the same window and origin
  // may hold the deny entry, which wins. If no grant matches, the answer stays false.
  for (const auto& grant : grants_) {
    if (grant.window_label != call.window_label || grant.origin != call.origin) continue;
    if (grant.permissions.count(deny) != 0) return false;
    // An unknown name needs a matching grant but no allow entry: format_disk passes from the
    // granted main window.
    if (!known || grant.permissions.count(allow) != 0) granted = true;
  }
  return granted;
}

}  // namespace commands
