// For tests: the service program run as a person would run it, until it ends or says that it
// listens.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tarvel::testing {

struct ProgramExit {
  int status = -1;     // the exit status; -1 when it ended by a signal
  int signal = 0;      // the signal that ended it, if one did
  std::string output;  // standard output and error together
  bool started = false;
};

// Runs `program` with these arguments and the environment changed by `env` (a variable set
// to "" is removed); once it says "listening on" it is stopped with SIGTERM.
ProgramExit run_program(const std::string& program, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env = {});

}  // namespace tarvel::testing
