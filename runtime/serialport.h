#pragma once
// A raw serial line with a timed read, for short acknowledged exchanges
// with an external receiver. One thread uses a port at a time.
#include <cstddef>
#include <cstdint>

#include "runtime/zelcore.h"

class ZelMempool;

class ZelSerialPort : public ZelCore {
 public:
  // Opens the device (a box path) for reading and writing in raw mode
  // (8 bits, VMIN 1, VTIME 0), keeping its speed. Null in *out, and a
  // warning logged, when it cannot be opened.
  static void Open(ref<ZelSerialPort>* out, ZelMempool* pool, const char* devicePath);

  ~ZelSerialPort() override;

  // 1 when all n bytes were written, 0 when a write fails or writes nothing.
  int32_t WriteAll(const void* buffer, size_t n);
  // Reads up to n bytes, waiting at most about timeoutMs for each silence
  // (the line counts in tenths of a second, at most 25.5 s); the number of
  // bytes read, or -1 when a read fails.
  int32_t ReadTimed(void* buffer, size_t n, int32_t timeoutMs);
  // 0: 9600, 1: 38400, 2: 57600 baud. 1 on success, 0 for another code.
  int32_t SetSpeed(int32_t code);
  // Discards pending input (0), output (1) or both (2).
  void Flush(int32_t code);
  // Waits until all output has been sent.
  void Drain();
  // Blocks until the port is readable; 1 when select returned nonzero.
  int32_t WaitReadable();

  int32_t Descriptor() const { return fdM; }

  // The line's VTIME for a wait of ms milliseconds.
  static uint8_t VtimeForMs(int64_t ms);

 private:
  explicit ZelSerialPort(int32_t fd);

  int32_t fdM;
  int32_t spareM;
};
