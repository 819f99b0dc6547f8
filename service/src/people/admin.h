// Administration subcommands working on the database file (none of this is reachable over HTTP).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tarvel {

// True when the arguments name an administration subcommand ("user", "member", "token").
bool is_admin_command(const std::vector<std::string>& args);

// Runs one subcommand; answers the process's exit status. Results go to `out`, problems to `err`.
//   user add --db PATH --email EMAIL --name NAME        prints the user's id
//   member add --db PATH --budget ID --email EMAIL --role owner|admin|member
//   token --db PATH --email EMAIL [--device LABEL]      prints a new bearer token
int run_admin(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tarvel
