#pragma once
// Runs a real program and captures what it says.
#include <string>
#include <utility>
#include <vector>

namespace kelutest {

struct Outcome {
  int status = -1;  // exit status, or -1000 - signal
  std::string out;
  std::string err;
};

// Executes `path` with the given argument vector (argv[0] included), in
// folder `cwd` when not empty, with `env` added to the test's environment.
// A program silent for `silenceSeconds` is no longer listened to (its next
// write gets SIGPIPE).
Outcome RunProgram(const std::string& path, const std::vector<std::string>& argv,
               const std::string& cwd = "",
               const std::vector<std::pair<std::string, std::string>>& env = {},
               int silenceSeconds = 30);

// The text after the first line of `text` that starts with `prefix` (the
// first line counts when `text` begins with a line end), up to its end;
// empty when there is none.
std::string LineAfter(const std::string& text, const std::string& prefix);

// A symlink `name` to keluapp in the test's root; answers its path.
std::string KeluappLink(const std::string& name);

}  // namespace kelutest
