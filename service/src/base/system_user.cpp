/*
 * Finds a name for the effective user: the passwd entry's trimmed real name, else its login name,
 * or an empty string when the lookup fails.
 */
#include "base/system_user.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace tarvel {

std::string real_name_from_gecos(const std::string& gecos) {
  std::string name = gecos.substr(0, gecos.find(','));
  const auto first = name.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(" \t") - first + 1);
}

std::string system_user_name() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to report; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return {};
  }
  // The entry's strings point into buffer, so the name is copied out before returning.
  std::string name = real_name_from_gecos(found->pw_gecos ? found->pw_gecos : "");
  if (name.empty() && found->pw_name) name = found->pw_name;
  return name;
}

}  // namespace tarvel
