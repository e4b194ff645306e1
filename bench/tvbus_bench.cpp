// Round trip of a small bus request (three strings and a sequence of ten
// structures, marshalled) from this process to a server process through the
// switcher and back, against the same bytes echoed over a bare Unix socket
// pair between two processes.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/switcherfixture.h"
#include "events/TvBusTransport.h"
#include "events/evtswitcher.h"
#include "events/tvidl.h"
#include "events/tvmarshal.h"
#include "platform/kelupath.h"
#include "runtime/defaultkeys.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "testing/boxroot.h"

namespace {

// A Box built on first use forks a switcher process, then a server process that registers the
// protocol, and this process connects last as the client. The bus benchmark opens one session and
// keeps one request in flight: it sends, processes one event on its connection, and checks the
// status that the reply handler left in a global. Both ends use the same definition tables and
// callouts, which the forked server inherits. The socket benchmark marshals the same request once
// and only moves the bytes, so its figure holds no marshalling per pass.
constexpr uint32_t kProto = 0x20001, kRequest = 0x20010, kReply = 0x20011, kItem = 0x20020;

// Definitions: Item {LONG a; STRING name}, Request {STRING x3; sequence of
// Item}, Reply {LONG status}; state 0 takes the request, state 1 the reply.
uint32_t dLong[] = {kTvTypeLong};
uint32_t dString[] = {kTvTypeString};
// A sequence of structures takes three words: the sequence, its element kind and the element's id.
// The count of 3 beside dItems in requestMembers has to agree.
uint32_t dItems[] = {kTvTypeSequence, kTvTypeStruct, kItem};
TvBusStructMember itemMembers[] = {{"a", {1, dLong}}, {"name", {1, dString}}};
// The marshaller is given only an untyped pointer and an id, so the members here must stay in the
// order and of the types of struct Request.
TvBusStructMember requestMembers[] = {
    {"s1", {1, dString}}, {"s2", {1, dString}}, {"s3", {1, dString}}, {"vItem", {3, dItems}}};
TvBusStructMember replyMembers[] = {{"status", {1, dLong}}};
TvBusStruct itemDef = {kItem, "Item", 0x11, {2, itemMembers}};
TvBusStruct requestDef = {kRequest, "Request", 0x22, {4, requestMembers}};
TvBusStruct replyDef = {kReply, "Reply", 0x33, {1, replyMembers}};
// Directions are written from the server's side: kRequest is received there, although the client
// sends it under the same table. The reply leads back to state 0, so one session can carry any
// number of round trips.
TvBusProtocolTransition t0[] = {{kTvBusDirReceive, kRequest, 1, 0}};
TvBusProtocolTransition t1[] = {{kTvBusDirSend, kReply, 0, 0}};
TvBusProtocolState states[] = {{"Start", {1, t0}}, {"Reply", {1, t1}}};
// The 0x44 is also passed to TvBusRegisterServer and TvBusOpenSession; change all three together.
TvBusProtocol protocol = {kProto, "Bench", 0x44, {2, states}};

struct Item {
  int32_t a;
  const char* name;
};
struct Request {
  const char* s1;
  const char* s2;
  const char* s3;
  TvBusSequence<Item> vItem;
};
struct Reply {
  int32_t status;
};

// malloc(0) may return null, so a zero size asks for one byte and null is left to mean failure.
void* Alloc(size_t size, void*) { return malloc(size ? size : 1); }
void Free(void* p, void*) { free(p); }
// An unknown id gives null and leaves *kind as it was. The three structures share the default
// kind; only the protocol replaces it.
void* Lookup(void*, uint32_t id, uint32_t* kind) {
  void* data = nullptr;
  uint32_t found = kTvKindStruct;
  if (id == kItem) data = &itemDef;
  if (id == kRequest) data = &requestDef;
  if (id == kReply) data = &replyDef;
  if (id == kProto) {
    data = &protocol;
    found = kTvKindProtocol;
  }
  if (data) *kind = found;
  return data;
}
TvMarshalCallouts callouts = {nullptr, Alloc, Free, Lookup};

// Answers with the tenth item's number, which is 10 for a request from MakeRequest, or with -1 if
// the request could not be unmarshalled. Either way a reply goes out, and -1 fails the client's
// check. The number is copied into the reply before the request is freed.
ZelStatus ServerEvent(TvBusSession* session, uint32_t length, void* payload, void*) {
  void* request = nullptr;
  ZelStatus status = TvUnmarshal(&callouts, payload, length, &request);
  Reply reply{status == kZelOk ? static_cast<Request*>(request)->vItem.elements[9].a : -1};
  free(request);
  return TvBusSendMessage(session, kReply, &reply);
}
void ServerClose(TvBusSession* session, void*) { TvBusCloseSession(session); }
ZelStatus Accept(TvBusSession*, void*, TvBusEventFn* e, TvBusCloseFn* c, void** u, TvBusDestroyFn* d) {
  *e = ServerEvent;
  *c = ServerClose;
  *u = nullptr;
  *d = nullptr;
  return kZelOk;
}

int32_t gReplyStatus = 0;
ZelStatus ClientEvent(TvBusSession*, uint32_t length, void* payload, void*) {
  void* reply = nullptr;
  ZelStatus status = TvUnmarshal(&callouts, payload, length, &reply);
  if (status == kZelOk) gReplyStatus = static_cast<Reply*>(reply)->status;
  free(reply);
  return status;
}

// Switcher and server for the whole run, under a box root of their own.
class Box {
 public:
  // The environment is set before the forks so that both children inherit it. The switcher must be
  // up before either side connects, and the server must be registered before the client opens a
  // session.
  Box() {
    setenv("SILENT_LOG", "1", 1);
    setenv("kelukeys", "false", 1);
    unsetenv("TVBUS_SERVER");
    switcher_ = switcherbench::ForkSwitcher(0x400000);
    std::string path = root_.Path() + "/tmp/S_EventSwitcherSocket" + std::to_string(switcher_);
    // The socket's name ends in the switcher's process id. The wait lasts at most 500 times 10 ms,
    // about 5 seconds.
    for (int i = 0; i < 500 && access(path.c_str(), F_OK) != 0; i++) usleep(10000);
    int ready[2];
    if (pipe(ready) != 0) abort();
    server_ = fork();
    if (server_ == 0) {
      setenv("KELU_KEY", KeluDefaultKey("mcp"), 1);
      TvBusConnection* c = nullptr;
      // The child leaves through _exit, so it doesn't run the exit handlers and static destructors
      // it inherited from the parent.
      if (TvBusConnect(&callouts, &c) != kZelOk) _exit(2);
      TvBusRegisterServer(c, kProto, 0x44, Accept, nullptr, nullptr);
      char byte = 1;
      // Written only after the server has registered, so the parent's blocking read holds it back
      // until then.
      if (write(ready[1], &byte, 1) != 1) _exit(3);
      for (;;)
        if (TvBusProcessOneEvent(c, nullptr) == errTvBusSocket) _exit(0);
    }
    char byte;
    if (read(ready[0], &byte, 1) != 1) abort();
    usleep(100000);  // the registration reaches the switcher before any request
    setenv("KELU_KEY", KeluDefaultKey("vismora"), 1);
    if (TvBusConnect(&callouts, &connection_) != kZelOk) abort();
  }
  // The client disconnects while the switcher is still running. The server's loop has no quit
  // request, hence the kill. Both children are reaped before root_ is destroyed, which happens
  // after this body.
  ~Box() {
    TvBusDisconnect(connection_);
    kill(server_, SIGKILL);
    kill(switcher_, SIGKILL);
    waitpid(server_, nullptr, 0);
    waitpid(switcher_, nullptr, 0);
  }
  TvBusConnection* connection_ = nullptr;

 private:
  kelutest::BoxRoot root_{"b_"};
  pid_t switcher_ = 0, server_ = 0;
};

// Built by the first caller, outside the timed loop. The socket benchmark doesn't call it, so run
// alone it starts no switcher or server.
Box& TheBox() {
  static Box box;
  return box;
}

// Item i carries i + 1, so the last one holds the 10 that the round trip expects back. The request
// points into the caller's array, which must outlive it.
Request MakeRequest(Item* items) {
  static const char* names[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
  for (int i = 0; i < 10; i++) items[i] = {i + 1, names[i]};
  return Request{"Recording", "Channel 4", "Tonight at nine", {10, items}};
}

void BM_BusRoundTrip(benchmark::State& state) {
  TvBusConnection* c = TheBox().connection_;
  TvBusSession* session = nullptr;
  if (TvBusOpenSession(c, kProto, 0x44, ClientEvent, nullptr, nullptr, nullptr, &session) != kZelOk) {
    state.SkipWithError("no session");
    return;
  }
  Item items[10];
  Request request = MakeRequest(items);
  for (auto _ : state) {
    if (TvBusSendMessage(session, kRequest, &request) != kZelOk ||
        TvBusProcessOneEvent(c, nullptr) != kZelOk || gReplyStatus != 10) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  TvBusCloseSession(session);
}
BENCHMARK(BM_BusRoundTrip);

// The same request's bytes echoed by another process over a socket pair.
void BM_BareSocketRoundTrip(benchmark::State& state) {
  Item items[10];
  Request request = MakeRequest(items);
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (TvMarshal(&callouts, kRequest, &request, &bytes, &length) != kZelOk) {
    state.SkipWithError("marshal");
    return;
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) abort();
  pid_t echo = fork();
  if (echo == 0) {
    // If the child kept this copy of the parent's end, its recv would never see the end of the
    // stream, and the waitpid below would hang.
    close(pair[0]);
    std::vector<uint8_t> buf(length);
    for (;;) {
      size_t have = 0;
      // A stream socket keeps no message boundaries, so one recv may return only part of the
      // bytes.
      while (have < length) {
        ssize_t r = recv(pair[1], buf.data() + have, length - have, 0);
        if (r <= 0) _exit(0);
        have += static_cast<size_t>(r);
      }
      if (send(pair[1], buf.data(), length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) _exit(0);
    }
  }
  close(pair[1]);
  std::vector<uint8_t> back(length);
  for (auto _ : state) {
    send(pair[0], bytes, length, MSG_NOSIGNAL);
    size_t have = 0;
    while (have < length) {
      ssize_t r = recv(pair[0], back.data() + have, length - have, 0);
      if (r <= 0) abort();
      have += static_cast<size_t>(r);
    }
  }
  // Closing comes before waiting: it ends the child's recv with 0, and the child then exits.
  close(pair[0]);
  waitpid(echo, nullptr, 0);
  free(bytes);
  state.counters["bytes"] = length;
}
BENCHMARK(BM_BareSocketRoundTrip);

}  // namespace

BENCHMARK_MAIN();
