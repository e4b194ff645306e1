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
// The program runs in a process group of its own. One that says nothing for
// `silenceSeconds` (or has not ended that long after closing its output) is
// ended with its group: SIGTERM, then SIGKILL when it has not ended
// `endSeconds` later; `err` then ends with the line "silent for N s: ended"
// (", killed M s after SIGTERM" added when it took SIGKILL).
Outcome RunProgram(const std::string& path, const std::vector<std::string>& argv,
               const std::string& cwd = "",
               const std::vector<std::pair<std::string, std::string>>& env = {},
               int silenceSeconds = 60, int endSeconds = 30);

// The text after the first line of `text` that starts with `prefix` (the
// first line counts when `text` begins with a line end), up to its end;
// empty when there is none.
std::string LineAfter(const std::string& text, const std::string& prefix);

// A run script's section: from its header line "--- " + `title` (a prefix
// of the header; end it with a line end to match the whole header) to the
// next header, its last line ended; empty when there is none.
std::string Section(const std::string& out, const std::string& title);

// A symlink `name` to keluapp in the test's root; answers its path.
std::string KeluappLink(const std::string& name);

}  // namespace kelutest
