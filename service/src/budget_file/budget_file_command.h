// The "export" and "import" subcommands: a whole budget taken out of one service's database
// as a budget file, and read into another's as a new budget.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace tarvel {

// Exit statuses besides 0 (done), 1 (the database failed) and 2 (wrong use: an unknown option,
// budget or person): the file was refused, and nothing of it was kept.
inline constexpr int kBudgetFileRefused = 3;

bool is_budget_file_command(const std::vector<std::string>& args);

//   export --budget ID [--db FILE]                          writes the budget file to `out`
//   import [--file FILE] [--owner EMAIL] [--db FILE]        reads it from `in` (or FILE) and
//                                                           prints the new budget's id
// Without --owner the budget is the local sign-in's person's.
int run_budget_file_command(const std::vector<std::string>& args, std::istream& in,
                            std::ostream& out, std::ostream& err);

}  // namespace tarvel
