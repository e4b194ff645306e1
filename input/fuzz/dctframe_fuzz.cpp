// Bytes from the cable box through the link's receiver: frames decoded,
// checked, sequenced and their messages handled by the dialogue, whose
// steps run between them. The line is closed, so nothing is sent.
#include <cstdlib>
#include <vector>

#include "input/dctserial.h"
#include "testing/fuzz/kelufuzz.h"

namespace {

// Drives DctSerial with arbitrary line bytes, ticking 250 ms after every 32 of them, and aborts if
// the dialogue or link state leaves its enumeration. Seeds are built with DelphiEncode so that
// their CRCs match, and the framed ones begin with the reset reply that HandleFrame needs to bring
// the link up.
std::vector<uint8_t> Frame(uint8_t type, uint8_t control, std::vector<uint8_t> payload) {
  DelphiFrame f;
  DelphiEncode(type, control, payload.data(), static_cast<int32_t>(payload.size()), &f);
  return std::vector<uint8_t>(f.bytes, f.bytes + f.count);
}

void Append(std::vector<uint8_t>* to, const std::vector<uint8_t>& bytes) { to->insert(to->end(), bytes.begin(), bytes.end()); }

}  // namespace

void KeluFuzzSetUp() {}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  std::vector<uint8_t> up = Frame(kDelphiTypeReset, kDelphiControlAck, {});
  std::vector<uint8_t> session = up;
  // The control bytes 0x80, 0x10, 0xA1 and 0x31 carry sequences 0, 1, 2 and 3, the order the
  // receiver expects after a reset.
  Append(&session, Frame(kDelphiTypeData, 0x80, {}));
  Append(&session, Frame(kDelphiTypeData, 0x10, {0x00, 1, 2, 3, 4, 5, '0', '7', '.', '5', '3'}));
  Append(&session, Frame(kDelphiTypeData, 0xA1, {}));
  Append(&session, Frame(kDelphiTypeData, 0x31, {0x21, 0x00, 0x10}));
  std::vector<uint8_t> prefix = up;
  Append(&prefix, Frame(kDelphiTypeData, 0x00, {0x27, 0x01}));
  // Control and payload hold 0x10 here, so the encoder must double them.
  Append(&prefix, Frame(kDelphiTypeData, 0x10, {0x20, 0x10, 0x10}));
  std::vector<uint8_t> shortStatus = up;
  Append(&shortStatus, Frame(kDelphiTypeData, 0x00, {0x00, 1, 2}));
  return {
      {"link-up", up},
      {"session", session},
      {"prefix-and-dle", prefix},
      {"short-status", shortStatus},
      {"escape-errors", {0x10, 0x78, 0x10, 0x55, 0x10, 0x10, 0x03, 0x10, 0x03, 0x42}},
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DctSerial link;
  link.SetFirmwareTable("0100|0750P|0800|");
  link.Reset();
  link.Tune(125);
  for (size_t i = 0; i < size; i++) {
    link.ReceiveByte(data[i]);
    if (i % 32 == 31) link.Tick(250);
  }
  // As long as kDctReportWaitMs, and longer than the link's own acknowledgement and reset waits.
  link.Tick(4000);
  if (link.State() < kDctIdle || link.State() > kDctReportWait) abort();
  if (link.LinkState() < kDctLinkClosed || link.LinkState() > kDctLinkStatus) abort();
  return 0;
}
