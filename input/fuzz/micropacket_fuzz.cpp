// Bytes from the front-panel micro (its packets carry whatever a remote in
// the room sends) through the packet decoder of a device without a line:
// first byte the accepted address, the rest the line's bytes. A blast is
// queued half-way so that acknowledgement bytes meet the blast state too.
// The same bytes then go through the packet remote's decoder.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "input/jmremote.h"
#include "input/keluremote.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "testing/fuzz/kelufuzz.h"

namespace {

ZelMempool* poolG = nullptr;

std::vector<uint8_t> Packet(uint8_t type, std::vector<uint8_t> data) {
  std::vector<uint8_t> p = {static_cast<uint8_t>(0x80 | type)};
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

}  // namespace

void KeluFuzzSetUp() {
  if (ZelMempool::CreatePrivate("microfuzz", 4 << 20, nullptr, &poolG) != 0) abort();
  ZelThread::CreateMainThread(poolG, "microfuzz");
}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  uint8_t nec[5];
  MicroNecBytes(0x853005F0u, 2, nec);
  std::vector<uint8_t> necPacket = Packet(IRPACK_NEC, {nec, nec + 5});
  necPacket.insert(necPacket.begin(), 0);
  uint8_t start[5];
  MicroNecBytes(0x8530FF00u, 0, start);
  std::vector<uint8_t> capture = {0};
  for (int i = 0; i < 3; i++) {
    std::vector<uint8_t> p = Packet(IRPACK_NEC, {start, start + 5});
    capture.insert(capture.end(), p.begin(), p.end());
  }
  std::vector<uint8_t> sony = {2};
  for (std::vector<uint8_t> p : {Packet(IRPACK_SONY20, {0x1A, 0x5A, 0x28, 0, 0}),
                                 Packet(IRPACK_SONY15, {0x1A, 0x37, 1, 0, 0}),
                                 Packet(IRPACK_FRONTPANEL, {1, 0, 0, 0, 0}),
                                 Packet(IRPACK_VERSION, {'1', '.', '2', '3', 'x'})})
    sony.insert(sony.end(), p.begin(), p.end());
  std::vector<uint8_t> acks = {0, 0x04, 0x08, 0xFC, 0x00, 0x01, 0x02, 0x03, 0x83};
  return {{"nec-kelu", necPacket}, {"capture", capture}, {"mixed", sony}, {"acks", acks}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ref<KeluRemote> remote = new (poolG) KeluRemote(1, 1, 1, 1, 0, 0);
  remote->SetAcceptedAddress(data[0] & 0xF);
  FrontPanelEntry* table = static_cast<FrontPanelEntry*>(calloc(2, sizeof(FrontPanelEntry)));
  table[0] = {1, TVKEY_SELECT};
  remote->SetLookupTable(kFrontPanelProtocol, table);
  uint8_t blast[64] = {'G', 32, 60, 0};
  for (size_t i = 1; i < size; i++) {
    if (i == size / 2) {
      remote->QueueBlast(blast, sizeof blast, 0, 1, 1, 3, 7);
      remote->nSentM = 60;  // as if streamed: the bytes after this are the micro's answers
    }
    TvKeyCode key = TVKEY_NONE;
    int32_t address = -1;
    if (remote->DecodeByte(data[i], &key, &address) && (key < 0 || key > 181)) abort();
    if (remote->GetCapturedLength() > 256) abort();
  }
  ref<JMRemote> packets = new (poolG) JMRemote();
  for (size_t i = 1; i < size; i++) {
    TvKeyCode key = TVKEY_NONE;
    int32_t address = -1;
    if (packets->DecodeByte(data[i], &key, &address) && (key < 0 || key > 181)) abort();
  }
  return 0;
}
