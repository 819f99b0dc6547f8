#include "base/options.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef TARVEL_DEFAULT_CLIENT_DIR
#define TARVEL_DEFAULT_CLIENT_DIR ""
#endif

namespace tarvel {

std::string ParsedArgs::value(const std::string& name, const std::string& fallback) const {
  auto it = values.find(name);
  return it == values.end() || it->second.empty() ? fallback : it->second.back();
}

std::string ParsedArgs::required(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end() || it->second.empty() || it->second.back().empty()) {
    throw UsageError("--" + name + " is required");
  }
  return it->second.back();
}

ParsedArgs parse_args(const std::vector<std::string>& args,
                      const std::set<std::string>& flag_names) {
  ParsedArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0) {
      parsed.words.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2);
    std::string value;
    bool has_value = false;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (flag_names.count(name)) {
      if (has_value) throw UsageError("--" + name + " takes no value");
      parsed.flags.insert(name);
      continue;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
      value = args[++i];
    }
    parsed.values[name].push_back(value);
  }
  return parsed;
}

std::string default_db_path() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = ".";
  }
  auto dir = base / "tarvel-budget";
  std::filesystem::create_directories(dir);
  return (dir / "budget.sqlite").string();
}

ServiceConfig service_config(const ParsedArgs& args) {
  static const std::set<std::string> known = {
      "host",         "port",       "db",           "client-dir",
      "allow-origin", "issuer",     "client-id",    "client-secret-file",
      "website",      "manage-url", "allowed-host", "request-timeout"};
  for (const auto& [name, _] : args.values) {
    if (!known.count(name)) throw UsageError("unknown option --" + name);
  }
  for (const auto& flag : args.flags) {
    if (flag != "local-sign-in") throw UsageError("unknown option --" + flag);
  }
  if (!args.words.empty()) throw UsageError("unknown command " + args.words.front());

  ServiceConfig config;
  config.host = args.value("host", config.host);
  std::string port = args.value("port", std::to_string(config.port));
  std::size_t used = 0;
  int number = -1;
  try {
    number = std::stoi(port, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != port.size() || number < 0 || number > 65535) {
    throw UsageError("--port must be a number from 0 to 65535");
  }
  config.port = number;
  if (auto it = args.values.find("request-timeout"); it != args.values.end()) {
    const std::string& seconds = it->second.back();
    int value = 0;
    used = 0;
    try {
      value = std::stoi(seconds, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != seconds.size() || value < 1 || value > 3600) {
      throw UsageError("--request-timeout must be a number of seconds from 1 to 3600");
    }
    config.request_timeout = std::chrono::seconds(value);
  }
  config.db_path = args.value("db");
  if (config.db_path.empty()) config.db_path = default_db_path();
  config.client_dir = args.value("client-dir");
  // An installed service serves the client installed beside it; a build that is not installed
  // finds no such folder and serves none, as before.
  if (config.client_dir.empty() && std::filesystem::is_directory(TARVEL_DEFAULT_CLIENT_DIR)) {
    config.client_dir = TARVEL_DEFAULT_CLIENT_DIR;
  }
  config.local_sign_in = args.flags.count("local-sign-in") > 0;
  if (auto it = args.values.find("allow-origin"); it != args.values.end()) {
    for (const auto& origin : it->second) config.allowed_origins.push_back(origin);
  }
  if (auto it = args.values.find("allowed-host"); it != args.values.end()) {
    config.allowed_hosts = it->second;
  }
  config.issuer = args.value("issuer");
  config.client_id = args.value("client-id");
  config.website = args.value("website", config.website);
  config.manage_url = args.value("manage-url");
  if (const char* secret = std::getenv("TARVEL_OIDC_CLIENT_SECRET"); secret && *secret) {
    config.client_secret = secret;
  }
  if (std::string file = args.value("client-secret-file"); !file.empty()) {
    std::ifstream in(file);
    if (!in) throw UsageError("cannot read --client-secret-file " + file);
    std::getline(in, config.client_secret);
  }
  return config;
}

}  // namespace tarvel
