#pragma once
// Every test runs under its own box root: "KELU_ROOT", "TMP_DIR",
// "ZEL_POOL_DIR" and "ZEL_POOL_PREFIX" are fresh for each test, and the
// System V segments of the key files made there are removed afterwards, even
// when the test fails or a child process crashed.
#include <functional>
#include <string>

#include "testing/boxroot.h"

namespace kelutest {

// How long a test waits for what it expects to happen. Only a fault takes
// this long, so it is generous for a loaded machine; a wait for something
// that must not happen passes its own short time.
constexpr int kPatienceMs = 60000;

// The current test's root folder (host path).
const std::string& Root();
// Path of the built program `name` in the build tree (for tests that start
// real processes), e.g. Program("keluapp").
std::string Program(const std::string& name);
// Reads a whole file; "" when missing.
std::string ReadFile(const std::string& path);
// Writes a whole file, making its folder.
void WriteFile(const std::string& path, const std::string& data);
// Polls until cond holds (true) or ms pass (false): a wait for what another
// thread or process does, bounded only so that a fault cannot hang the test.
bool Eventually(const std::function<bool()>& cond, int ms = kPatienceMs);
// A stream connection to a Unix socket that another process is setting up:
// its file appears before it listens, so refusals are tried again. The
// descriptor, or -1.
int ConnectUnix(const std::string& path);
// Whether `text` holds `line` as a whole line. Output that several threads or
// processes write has no order between them: look for lines, not positions.
bool HasLine(const std::string& text, const std::string& line);

// The test programs' main: every test, each in a fresh box root. A program
// with a main of its own links the fixtures without this one.
int RunAllTests(int argc, char** argv);

}  // namespace kelutest
