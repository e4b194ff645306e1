#pragma once
// Thin wrappers over the satellite receiver's character devices: the
// message link, the card, the guide-frame source, the digital tuner and the
// download stream, each with a node per tuner where the board has two.
// Results: the request's (0 on success, -1 on failure), -19 when an
// operation that needs the descriptor finds it closed, -22 for a missing
// argument. A wrapper holds no lock.
#include <sys/time.h>

#include <cstdint>

constexpr int32_t kOslinkNoDevice = -19;
constexpr int32_t kOslinkBadArgument = -22;

class TOslinkDriver {
 public:
  // The message link: "/dev/oslink" and "/dev/oslink2".
  TOslinkDriver();
  // Closes the descriptor.
  ~TOslinkDriver();
  TOslinkDriver(const TOslinkDriver&) = delete;
  TOslinkDriver& operator=(const TOslinkDriver&) = delete;

  // Opens the node of tuner index 0 or 1 for reading and writing (closing
  // one already open): 0, or -19 when it cannot be opened.
  int32_t OpenIndex(int32_t index);
  // Opens index 0 and sends control 0; mode 1 then opens index 1 instead.
  // The last open's result.
  int32_t Open(int32_t mode);
  // 0, also when already closed.
  int32_t Close();

  // Requests 1, 3 and 4. Messages are card-format buffers (their length in
  // bytes 0-1); the response is filled in place. No time-out gives {0, 0}.
  int32_t Write(const uint8_t* message, const timeval* timeout = nullptr);
  int32_t WriteValue(uint32_t value, const timeval* timeout = nullptr);
  int32_t Transact(const uint8_t* request, uint8_t* response, const timeval* timeout = nullptr);
  // Request 5 with the value itself; -19 when closed.
  int32_t Control(uint32_t value);

  int32_t Descriptor() const { return fdM; }
  int32_t TunerIndex() const { return indexM; }

 protected:
  TOslinkDriver(const char* path0, const char* path1);
  bool IsOpen() const { return fdM >= 0; }
  // One request on the descriptor.
  int32_t Request(uint32_t request, uintptr_t argument);
  static void Timeout(const timeval* timeout, uint32_t* seconds, uint32_t* microseconds);

 private:
  const char* pathM[2];
  int32_t indexM;
  int32_t fdM;
};
