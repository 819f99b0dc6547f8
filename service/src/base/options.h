// Command-line parsing: subcommand words, then --name value options and --flags in any order.
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/config.h"

namespace tarvel {

struct UsageError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

struct ParsedArgs {
  std::vector<std::string> words;                          // arguments that are not options
  std::map<std::string, std::vector<std::string>> values;  // --name value (repeatable)
  std::set<std::string> flags;                             // --name without a value

  std::string value(const std::string& name, const std::string& fallback = "") const;
  std::string required(const std::string& name) const;
};

// `flag_names` lists the options that take no value; every other option takes one.
ParsedArgs parse_args(const std::vector<std::string>& args,
                      const std::set<std::string>& flag_names);

// The service's configuration from its options and environment (the client secret comes from
// TARVEL_OIDC_CLIENT_SECRET or the file named by --client-secret-file, never the command line).
ServiceConfig service_config(const ParsedArgs& args);

// ${XDG_DATA_HOME:-~/.local/share}/tarvel-budget/budget.sqlite, its folder made when missing.
std::string default_db_path();

}  // namespace tarvel
