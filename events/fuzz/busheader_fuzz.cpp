// Bus streams from outside (a peer on the bus socket) through the
// transport's receive and dispatch: headers, special messages, payloads
// and the protocol's states, on a connection with a registered server and
// an open session. The input is what the peer writes, then it hangs up.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "events/tests/tvbustest.h"
#include "testing/fuzz/kelufuzz.h"

namespace {

using namespace bustest;

void* HeapAlloc(size_t size, void*) { return malloc(size ? size : 1); }
void HeapFree(void* p, void*) { free(p); }
TvMarshalCallouts heapG = {nullptr, HeapAlloc, HeapFree, Lookup};
TvBusConnection* connectionG = nullptr;

ZelStatus Ignore(TvBusSession*, uint32_t, void*, void*) { return kZelOk; }
void CloseAccepted(TvBusSession* s, void*) { TvBusCloseSession(s); }
ZelStatus AcceptAll(TvBusSession*, void*, TvBusEventFn* e, TvBusCloseFn* c, void** u, TvBusDestroyFn* d) {
  *e = Ignore;
  *c = CloseAccepted;
  *u = nullptr;
  *d = nullptr;
  return kZelOk;
}

std::vector<uint8_t> Message(uint32_t protocol, uint32_t key0, uint32_t key1, const std::vector<uint8_t>& body) {
  TvBusHeader h;
  h.protocolId = protocol;
  h.key0 = key0;
  h.key1 = key1;
  h.length = static_cast<uint32_t>(body.size());
  std::vector<uint8_t> m(kTvBusHeaderSize);
  TvBusEncodeHeader(h, m.data());
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

}  // namespace

void KeluFuzzSetUp() {
  connectionG = static_cast<TvBusConnection*>(HeapAlloc(sizeof(TvBusConnection), nullptr));
  *connectionG = {&heapG, -1, 5, 0, 0, nullptr, nullptr, 0};
  // Registered even though the announcement had nowhere to go.
  TvBusRegisterServer(connectionG, kProto, 0x1234, AcceptAll, nullptr, nullptr);
}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  std::vector<uint8_t> special(kTvBusSpecialSize, 0);
  TvBusEncodeSpecial(1, kProto, 7, special.data());
  std::vector<uint8_t> open = Message(0, 5, 1, special);
  std::vector<uint8_t> request = Message(kProto, 5, 1, Stream(kRequest, {1, 2}));
  std::vector<uint8_t> both = open;
  both.insert(both.end(), request.begin(), request.end());
  return {{"open", open},
          {"request", request},
          {"open-then-request", both},
          {"flagged", Message(kProto, 5, 2, Stream(kFlagged, {3, 4}))},
          {"debug", Message(kTvBusDebugProtocolId, 5, 3, Stream(kTvBusDebugSelectId, {1, 2, 3}))}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 14) return 0;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) abort();
  connectionG->fd = pair[0];
  connectionG->pending = 0;
  TvBusSession* mine = nullptr;
  TvBusOpenSession(connectionG, kProto, 0, Ignore, nullptr, nullptr, nullptr, &mine);
  if (!WriteAll(pair[1], data, size)) abort();
  shutdown(pair[1], SHUT_WR);
  ZelTime wait(0);
  for (int n = 0; n < 16; n++) {
    ZelStatus s = TvBusProcessOneEvent(connectionG, &wait);
    if (connectionG->pending > kTvBusMaxPayload) abort();
    if (s == errTvBusSocket || s == errTvBusTimeout || s == errTvBusPayloadPending) break;
  }
  close(pair[0]);
  close(pair[1]);
  // Every session goes with the input; an accepted one waits for its
  // client's close, which it gets here.
  connectionG->fd = -1;
  while (connectionG->sessions) {
    TvBusSession* s = connectionG->sessions;
    TvBusCloseSession(s);
    if (connectionG->sessions == s) {
      TvBusHeader close;
      close.key0 = s->key0;
      close.key1 = s->key1;
      close.length = kTvBusSpecialSize;
      TvBusDispatch(connectionG, s, close, nullptr);
    }
  }
  return 0;
}
