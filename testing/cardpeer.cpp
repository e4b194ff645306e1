// The test's side of the simulated satellite receiver.
#include "testing/cardpeer.h"

#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/kelupath.h"
#include "platform/satframe.h"
#include "platform/satreceiver.h"

namespace kelutest {

// The buffer holds the larger of `length` and header plus payload, so a short `length` never cuts
// the payload: length 8 with 4 payload bytes gives 16 bytes whose header still says 8. The low 16
// bits of the length are written twice: 0x012345 puts 23 45 in bytes 0-1 and 01 23 45 in 5-7.
Bytes CardMessage(uint16_t commandWord, uint32_t length, uint32_t cookie, const Bytes& payload) {
  Bytes m(length < 12 + payload.size() ? 12 + payload.size() : length, 0);
  m[0] = static_cast<uint8_t>(length >> 8);
  m[1] = static_cast<uint8_t>(length);
  m[2] = static_cast<uint8_t>(commandWord >> 8);
  m[3] = static_cast<uint8_t>(commandWord);
  m[4] = 0xC0;
  m[5] = static_cast<uint8_t>(length >> 16);
  m[6] = static_cast<uint8_t>(length >> 8);
  m[7] = static_cast<uint8_t>(length);
  KeluFramePut32(m.data() + 8, cookie);
  std::copy(payload.begin(), payload.end(), m.begin() + 12);
  return m;
}

// The top four bits of the word are masked off, so 0x5123 reads as 0x123. A message too short to
// hold the word gives 0.
uint16_t CardPeer::HostRequest::Command() const {
  return message.size() >= 4 ? KeluFrameGet16(message.data() + 2) & 0x0fff : 0;
}

uint32_t CardPeer::HostRequest::Cookie() const {
  return message.size() >= 12 ? KeluFrameGet32(message.data() + 8) : 0;
}

CardPeer::CardPeer() : pidM(KeluSatReceiverStart()), fdM(-1) {
  EXPECT_GT(pidM, 0) << "the simulated receiver did not start";
  if (pidM > 0) fdM = KeluFrameConnect(KeluPath(kKeluSatControlPath));
  EXPECT_GE(fdM, 0);
}

CardPeer::~CardPeer() {
  if (fdM >= 0) close(fdM);
  KeluSatReceiverStop(pidM);
}

// A request is four words (op, node, a, b) and a payload; a reply is a status word, three result
// words and a payload. Without a usable reply the test fails, -1 comes back, and `words` and `out`
// stay untouched.
int32_t CardPeer::Control(uint32_t op, uint32_t node, uint32_t a, uint32_t b, const Bytes& payload,
                          uint32_t* words, Bytes* out) {
  uint32_t request[4] = {op, node, a, b};
  Bytes reply;
  // Sixteen bytes are the four reply words read below, so a shorter reply counts as no answer.
  if (!KeluFrameSend(fdM, KeluFrame(request, 4, payload.data(), payload.size())) ||
      KeluFrameReceive(fdM, &reply, 70000, nullptr) < 16) {
    ADD_FAILURE() << "the simulated receiver does not answer";
    return -1;
  }
  // Results sit at offsets 4, 8 and 12 and are copied whatever the status; a caller's array needs
  // room for three.
  for (int i = 0; words && i < 3; i++) words[i] = KeluFrameGet32(reply.data() + 4 + 4 * i);
  if (out) out->assign(reply.begin() + 16, reply.end());
  return static_cast<int32_t>(KeluFrameGet32(reply.data()));
}

void CardPeer::Answer(uint16_t command, const Bytes& answer, bool keepCookie) {
  EXPECT_EQ(0, Control(kSatCtlAnswer, 0, command, keepCookie ? 1 : 0, answer));
}

// This is Answer's operation without a payload, so Answer with empty bytes sends the same request.
void CardPeer::Forget(uint16_t command) { Control(kSatCtlAnswer, 0, command, 0); }

void CardPeer::SetSilent(bool silent) { Control(kSatCtlSilent, 0, silent ? 1 : 0, 0); }

void CardPeer::Send(const Bytes& message, uint32_t node) { EXPECT_EQ(0, Control(kSatCtlSend, node, 0, 0, message)); }

std::vector<CardPeer::HostRequest> CardPeer::Recorded() {
  std::vector<HostRequest> out;
  uint32_t words[3] = {};
  if (Control(kSatCtlRecordCount, 0, 0, 0, {}, words) != 0) return out;
  // The count is saved because the calls below overwrite `words`. Requests recorded after this
  // point are left out, and a failed read ends the loop with those read so far.
  uint32_t n = words[0];
  for (uint32_t i = 0; i < n; i++) {
    HostRequest r;
    if (Control(kSatCtlRecord, 0, i, 0, {}, words, &r.message) != 0) break;
    r.node = words[0];
    r.request = words[1];
    r.value = words[2];
    out.push_back(std::move(r));
  }
  return out;
}

void CardPeer::ClearRecorded() { Control(kSatCtlClearRecords, 0, 0, 0); }

bool CardPeer::WaitForRecorded(uint32_t count, uint32_t ms) {
  return Control(kSatCtlWaitRecords, 0, count, ms) == 0;
}

bool CardPeer::PushFrame(uint32_t node, const Bytes& frame) {
  return Control(kSatCtlPushFrame, node, 0, 0, frame) == 0;
}

bool CardPeer::PushBlock(const Bytes& data) { return Control(kSatCtlPushBlock, kSatNodeDdl, 0, 0, data) == 0; }

bool CardPeer::PlayGuideFile(uint32_t frequency, const std::string& path, uint32_t bytesPerSecond) {
  return Control(kSatCtlGuideFile, 0, frequency, bytesPerSecond, Bytes(path.begin(), path.end())) == 0;
}

// The counts stay zero when the request fails, which looks the same as a node never opened.
CardPeer::NodeState CardPeer::State(uint32_t node) {
  uint32_t words[3] = {};
  NodeState s;
  if (Control(kSatCtlNodeState, node, 0, 0, {}, words) == 0) {
    s.opens = words[0];
    s.openNow = words[1];
    s.released = words[2];
  }
  return s;
}

}  // namespace kelutest
