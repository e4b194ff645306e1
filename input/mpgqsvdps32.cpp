// The outside satellite receiver's serial protocols.
#include "input/mpgqsvdps32.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>

#include <cerrno>
#include <vector>

#include "platform/devshim.h"
#include "runtime/serialport.h"
#include "runtime/zelthread.h"

namespace {

// Talks to a satellite receiver over a serial line, sending start and command bytes that are
// answered by one-byte statuses. The protocol steps sit in the base class and reach the line
// through virtual port methods, so a tune opens the port, sends commands and the channel number,
// waits for completion and closes again. Later steps run only while the status is still kQsvOk.
// The speed left by FindSpeed stays in speedM and takes effect at the next open. Log records go
// another way, through a static method with its own port object and these process-wide waits,
// which SetTimings does not touch.
QsvTimings gLogTimings;

void PauseMs(int32_t ms) {
  if (ms <= 0) return;
  struct timespec t = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the unslept time back into t, so a signal resumes the rest of the pause
  // instead of starting it again.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace

int32_t MpgQsvDps32::Open() {
  int32_t status = OpenPort();
  if (status == kQsvOk) openM = true;
  return status;
}

void MpgQsvDps32::Close() {
  if (openM) ClosePort();
  openM = false;
}

// First half of every command: 0xFA and the command byte must be answered by 0xF0 within answerMs.
// Any other byte gives kQsvFailed, silence gives kQsvTimedOut.
int32_t MpgQsvDps32::CommandStart(uint8_t command) {
  if (!openM) return kQsvNoPort;
  uint8_t start[2] = {kQsvStart, command};
  int32_t status = WriteBytes(start, 2);
  if (status != kQsvOk) return status;
  uint8_t answer = 0;
  status = ReadBytes(&answer, 1, timingsM.answerMs);
  if (status != kQsvOk) return status;
  return answer == kQsvAccepted ? kQsvOk : kQsvFailed;
}

// A complete exchange takes two answers, for example 0xF0 and then 0xF4 or 0xF5, each with its own
// answerMs.
int32_t MpgQsvDps32::SingleCommand(uint8_t command) {
  int32_t status = CommandStart(command);
  if (status != kQsvOk) return status;
  uint8_t answer = 0;
  status = ReadBytes(&answer, 1, timingsM.answerMs);
  if (status != kQsvOk) return status;
  return answer == kQsvFinished || answer == kQsvFinishedOther ? kQsvOk : kQsvFailed;
}

// Call it only after the channel bytes. It expects 0xF2 within answerMs, then allows the longer
// completionMs for the change itself.
int32_t MpgQsvDps32::CompletionWait() {
  uint8_t answer = 0;
  int32_t status = ReadBytes(&answer, 1, timingsM.answerMs);
  if (status != kQsvOk) return status;
  if (answer != kQsvChangeStarted) return kQsvFailed;
  status = ReadBytes(&answer, 1, timingsM.completionMs);
  if (status != kQsvOk) return status;
  // A change must end with 0xF4; 0xF5 ends only single-byte commands.
  return answer == kQsvFinished ? kQsvOk : kQsvFailed;
}

int32_t MpgQsvDps32::WriteChannel(uint16_t channel, bool trailer) {
  // High byte first: channel 501 (0x01F5) goes out as 01 F5, and with the trailer as 01 F5 FF FF.
  uint8_t bytes[4] = {static_cast<uint8_t>(channel >> 8), static_cast<uint8_t>(channel), 0xFF, 0xFF};
  return WriteBytes(bytes, trailer ? 4 : 2);
}

int32_t MpgQsvDps32::WakeCommand(bool flag) { return SingleCommand(flag ? 2 : 1); }

int32_t MpgQsvDps32::BannerCommand(bool flag) { return SingleCommand(flag ? 5 : 6); }

int32_t MpgQsvDps32::SendChannel(uint16_t channel, bool bannerOff) {
  Open();
  if (!openM) return kQsvNoPort;
  int32_t status = WakeCommand(true);
  if (status == kQsvOk) status = CommandStart(kQsvChannelPlain);
  if (status == kQsvOk) status = WriteChannel(channel, false);
  if (status == kQsvOk) status = CompletionWait();
  // Here a failed banner command becomes the result of the tune, although the channel has already
  // changed.
  if (status == kQsvOk && bannerOff) status = BannerCommand(false);
  Close();
  return status;
}

int32_t ApgQsvSerial::SendChannel(uint16_t channel, bool bannerOff) {
  Open();
  if (!openM) return kQsvNoPort;
  int32_t status = CommandStart(kQsvChannelApg);
  if (status == kQsvOk) status = WriteChannel(channel, true);
  if (status == kQsvOk) status = CompletionWait();
  if (status == kQsvOk) {
    // The banner's answer does not decide the change.
    if (bannerOff) BannerCommand(false);
    // In this command set the wake follows the change, and its status is what the caller gets.
    status = WakeCommand(true);
  }
  Close();
  return status;
}

int32_t ApgQsvSerial::WakeCommand(bool flag) { return SingleCommand(flag ? 0x82 : 0x81); }

int32_t ApgQsvSerial::BannerCommand(bool flag) { return SingleCommand(flag ? 0x85 : 0x86); }

int32_t MpgQsvDps32::FindSpeed() {
  speedM = kQsvSpeed9600;
  int32_t status = kQsvOk;
  for (;;) {
    PauseMs(timingsM.speedPauseMs);
    Open();
    if (openM) {
      // The wake is virtual, so each class probes with its own command byte.
      status = WakeCommand(true);
      Close();
      if (status == kQsvOk) return kQsvOk;
    }
    // Steps through the speed codes: 13 gives 5 % 7 + 9 = 14, and 14 gives 6 % 7 + 9 = 15, which
    // ends the search without being tried.
    speedM = (speedM - 8) % 7 + 9;
    if (speedM == kQsvSpeed38400) return status;
  }
}

int32_t PCQsvDps32::OpenPort() {
  int fd = KeluDevOpen(kQsvDevice, O_RDWR | O_NOCTTY);
  if (fd <= 0) {
    if (fd == 0) KeluDevClose(fd);
    return kQsvNoPort;
  }
  struct termios tio;
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    cfsetispeed(&tio, static_cast<speed_t>(speedM));
    cfsetospeed(&tio, static_cast<speed_t>(speedM));
    tio.c_cflag |= CS8;
    tcsetattr(fd, TCSANOW, &tio);
    // Drops bytes left from before, so that a stale answer is not taken for the reply to the next
    // command.
    tcflush(fd, TCIOFLUSH);
  }
  descriptorM = fd;
  return kQsvOk;
}

void PCQsvDps32::ClosePort() {
  if (descriptorM >= 0) KeluDevClose(descriptorM);
  descriptorM = -1;
}

int32_t PCQsvDps32::WriteBytes(const uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    PauseMs(timingsM.byteGapMs);
    ssize_t n;
    do {
      n = KeluDevWrite(descriptorM, bytes + i, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) return kQsvFailed;
  }
  return kQsvOk;
}

int32_t PCQsvDps32::ReadBytes(uint8_t* buffer, int32_t count, int32_t timeoutMs) {
  for (int32_t i = 0; i < count; i++) {
    struct pollfd p = {descriptorM, POLLIN, 0};
    int ready;
    do {
      // The time-out applies to each byte, and a signal starts it again in full.
      ready = poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return kQsvTimedOut;
    if (ready < 0) return kQsvFailed;
    ssize_t n;
    do {
      n = KeluDevRead(descriptorM, buffer + i, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) return kQsvFailed;
  }
  return kQsvOk;
}

void MpgQsvDps32::SetLogTimings(const QsvTimings& timings) { gLogTimings = timings; }

uint8_t MpgQsvDps32::LogChecksum(const uint8_t* text, int32_t length) {
  if (length <= 0 || text[0] == 0) return 0;
  uint8_t sum = 0;
  for (int32_t i = 0; i < length; i++) sum = static_cast<uint8_t>(sum + text[i]);
  // Makes text and checksum add up to 0 modulo 256: bytes 65 and 66 sum to 131, giving 125. A sum
  // of 0 gives 256, which the cast turns into 0.
  return static_cast<uint8_t>(256 - sum);
}

int32_t MpgQsvDps32::SendSerialLogRecord(const char* text, int32_t length) {
  if (length < 0 || length > kQsvLogMaxText || (length > 0 && !text)) return 0;
  ref<ZelSerialPort> port;
  ZelSerialPort::Open(&port, ZelThread::CurrentPool(), kQsvDevice);
  if (!port) return 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  std::vector<uint8_t> frame;
  frame.reserve(static_cast<size_t>(length) + 4);
  frame.push_back(kQsvLogStart);
  frame.insert(frame.end(), bytes, bytes + length);
  frame.push_back(LogChecksum(bytes, length));
  frame.push_back(0x7A);
  frame.push_back(0x00);
  if (!port->WriteAll(frame.data(), frame.size())) return 0;
  uint8_t last = 0;
  if (port->ReadTimed(&last, 1, gLogTimings.logAnswerMs) != 1) return 0;
  if (last != kQsvAccepted && last != kQsvRejected) return 0;
  // The last byte received decides, so 0xF1 followed by 0xF0 counts as accepted. The limit of 50
  // keeps a receiver that never falls silent from holding the caller.
  for (int i = 0; i < 50; i++) {
    uint8_t more = 0;
    if (port->ReadTimed(&more, 1, gLogTimings.logTailMs) != 1) break;
    last = more;
  }
  return last == kQsvAccepted ? 1 : 0;
}
