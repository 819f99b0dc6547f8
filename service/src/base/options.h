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
  // Where a value came from when not the command line: "FILE line N".
  std::map<std::string, std::string> sources;

  std::string value(const std::string& name, const std::string& fallback = "") const;
  std::string required(const std::string& name) const;
};

// `flag_names` lists the options that take no value; every other option takes one.
ParsedArgs parse_args(const std::vector<std::string>& args,
                      const std::set<std::string>& flag_names);

// The descriptor of a listening socket handed over by whoever started the service
// (--listen-fd, command line only); -1 without one. A value that is no descriptor number is a
// UsageError.
int handed_listen_fd(const ParsedArgs& args);

// Options from a configuration file: "name = value" lines named as the long options without
// their dashes ("local-sign-in = true|false" for the flag), "#" comment lines and blank lines.
// Relative paths are taken from the file's folder. Unknown names and lines of another form are
// UsageErrors naming the file and line.
ParsedArgs read_config_file(const std::string& path);

// The service's configuration from its options, the file named by --config (whose options the
// command line overrides, name by name) and the environment (the client secret comes from
// TARVEL_OIDC_CLIENT_SECRET or the file named by --client-secret-file, never the command line).
ServiceConfig service_config(const ParsedArgs& args);

// The database named by --database or --db (the same option; giving both is a UsageError), or
// empty when neither is given.
std::string database_option(const ParsedArgs& args);

// "scheme://name[:port]" in lower case from an http or https address with no path (one trailing
// "/" allowed), or "" when the address is not of that form.
std::string public_origin_of(const std::string& url);

// The text of --help.
const char* service_usage();

// ${XDG_DATA_HOME:-~/.local/share}/tarvel-budget/budget.sqlite, its folder made when missing
// (a std::runtime_error naming the folder when it cannot be made).
std::string default_db_path();

}  // namespace tarvel
