#pragma once
// The log socket read all along (by a DatagramPump's child process): screens
// log every missing resource, and a socket nobody reads fills and stops
// every logging caller.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "testing/kelutest.h"

namespace logtest {

class LogDrain {
 public:
  explicit LogDrain(BoundSocket* socket) : pumpM(socket->fd()) {}
  // Every record that came before a marker sent now; the marker's arrival
  // (datagrams keep their order) says nothing sent earlier is left. Records
  // after the marker wait for the next call.
  std::vector<std::string> Take() {
    const std::string marker = "drain-mark-" + std::to_string(++marksM);
    ZelLog(0, 3, "logdrain", "%s", marker.c_str());
    std::vector<std::string> out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kelutest::kPatienceMs);
    size_t seen = 0;
    for (;;) {
      for (; seen < recordsM.size(); seen++) {
        if (recordsM[seen].find(marker) == std::string::npos) continue;
        out.assign(recordsM.begin(), recordsM.begin() + static_cast<std::ptrdiff_t>(seen));
        recordsM.erase(recordsM.begin(), recordsM.begin() + static_cast<std::ptrdiff_t>(seen) + 1);
        return out;
      }
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0) return out;
      std::string r = pumpM.Next(left);
      if (r.empty()) return out;
      recordsM.push_back(r);
    }
  }

 private:
  DatagramPump pumpM;
  std::vector<std::string> recordsM;
  int32_t marksM = 0;
};

}  // namespace logtest
