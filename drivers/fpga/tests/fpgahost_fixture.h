#pragma once
// A real fpgahost on a simulated board for one test, reached through the
// device shim as the box reaches it.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fpgatest {

// The driver build under test: "fpgahost", or the second build
// "fpgahost2" when "KELU_FPGAHOST" names it.
std::string HostProgram();

class FpgaHost {
 public:
  // Starts fpgahost with the module parameters on a board of `kind`, and
  // waits until it serves. The program's output goes to Log().
  explicit FpgaHost(int kind = 1, const std::vector<std::string>& parameters = {});
  // Stops it (SIGTERM) when still running.
  ~FpgaHost();
  bool Running() const { return pid_ > 0; }
  // SIGTERM, then its exit status (-1000 - signal when killed).
  int Stop();
  std::string Log() const;
  // One command on the board's control node; its answer.
  std::string Board(const std::string& command) const;

 private:
  pid_t pid_ = -1;
  std::string log_;
};

// A big-endian word image, as records are laid out in the caller's memory.
uint32_t Be(uint32_t v);

// Text of everything one read of "/proc/fpga" gives, reading `first` bytes
// first when non-zero; `second` gets what a second read gives.
std::string ReadProc(size_t first, std::string* second = nullptr);

}  // namespace fpgatest
