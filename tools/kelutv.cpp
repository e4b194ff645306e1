// kelutv: a bus client of the television interface's video services. It
// opens the session a command needs, sends the command's message and prints
// every reply and notice that comes back, each in the bus's readable form.
//
//   kelutv live                play live; prints the outcome
//   kelutv channel FILE[/SUB]  change channel to that channel object
//   kelutv answer yes|no       attaches, waits for a tuner-conflict question (any
//                              session's), answers it
//   kelutv play REC [POS]      plays a recording (POS in seconds)
//   kelutv speed S             play speed on the live session
//   kelutv position            the output's position
//   kelutv window [W H]        the video window (720 x 480 by default)
//   kelutv black               forces the output black
//   kelutv cancel REC REASON TEXT  cancels (deletes) a recording through the
//                              recorder's service, REASON a cancel reason
//
// It waits "KELUTV_WAIT_MS" (default 5000) for a reply, and stops at the
// first answer that ends the command.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "events/TvBusTransport.h"
#include "events/evtconnection.h"
#include "events/tvmarshal.h"
#include "events/tvmarshalcallouts.h"
#include "pvr/recorder/cancelrecordingservice.h"
#include "runtime/defaultkeys.h"
#include "runtime/zelinit.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "video/videobus.h"

namespace {

ZelInitInfo* const kNeeds[] = {&evtMasterPipeInfoG};
ZelInitInfo kelutvInfoG("kelutv", 1, kNeeds);

int Usage(const char* program) {
  printf("Usage: %s live | channel FILE[/SUB] | answer yes|no | play REC [POS] | speed S | position |"
         " window [W H] | black | cancel REC REASON TEXT\n",
         program);
  return 1;
}

struct Client {
  TvMarshalCallouts* callouts = nullptr;
  std::vector<uint32_t> ends;  // reply types that end the command
  uint32_t last = 0;
  bool closed = false;
  bool ended = false;
};

ZelStatus OnMessage(TvBusSession* session, uint32_t length, void* payload, void* userData) {
  auto* client = static_cast<Client*>(userData);
  (void)session;
  client->last = TvStreamTypeId(payload, length);
  TvPrintMessage(client->callouts, payload, length, stdout);
  fflush(stdout);
  for (uint32_t end : client->ends)
    if (end == client->last) client->ended = true;
  return kZelOk;
}

void OnClose(TvBusSession*, void* userData) { static_cast<Client*>(userData)->closed = true; }

int64_t MonotonicMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Messages until the command ends, the session closes or the wait is over.
void Pump(TvBusConnection* connection, Client* client, int64_t waitMs) {
  int64_t deadline = MonotonicMs() + waitMs;
  while (!client->ended && !client->closed) {
    int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    ZelTime timeout(left * 1000000LL);
    TvBusProcessOneEvent(connection, &timeout);
  }
}

// A bare id names the object itself: subobject `bare` (-1 for a recording,
// whose own object is not one of its subobjects).
bool ParseRef(const char* text, VideoObjectRef* out, long bare = 0) {
  char* end = nullptr;
  unsigned long file = strtoul(text, &end, 0);
  if (end == text) return false;
  long sub = bare;
  if (*end == '/') {
    const char* s = end + 1;
    sub = strtol(s, &end, 0);
    if (end == s) return false;
  }
  if (*end != '\0') return false;
  out->objectId = static_cast<uint32_t>(file);
  out->subobject = static_cast<int32_t>(sub);
  return true;
}

bool ParseLong(const char* text, long* out) {
  char* end = nullptr;
  *out = strtol(text, &end, 0);
  return end != text && *end == '\0';
}

struct Command {
  uint32_t protocol = 0, signature = 0;
  uint32_t type = 0;  // 0: wait for a question first
  std::vector<uint32_t> ends;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(argv[0]);
  std::string verb = argv[1];
  Command c;
  c.protocol = kPlayLiveProtocol;
  c.signature = kPlayLiveSignature;
  VideoObjectRef ref = {};
  VideoValueRequest value = {0};
  int64_t position = 0;
  VideoPlayRecording play = {};
  VideoWindow window = {0, 0, 720, 480, nullptr};
  TvCancelRecordingRequest cancel = {};
  const void* record = nullptr;
  long n = 0, m = 0;
  if (verb == "live" && argc == 2) {
    c.type = kVideoPlayLiveId;
    c.ends = {kVideoDoneId, kVideoFailedId};
  } else if (verb == "channel" && argc == 3 && ParseRef(argv[2], &ref)) {
    c.type = kVideoChangeChannelId;
    c.ends = {kVideoChannelResultId, kVideoFailedId};
    record = &ref;
  } else if (verb == "answer" && argc == 3 && (!strcmp(argv[2], "yes") || !strcmp(argv[2], "no"))) {
    value.value = strcmp(argv[2], "no") == 0;
    c.ends = {kVideoConflictQuestionId};
    record = &value;
  } else if (verb == "play" && (argc == 3 || argc == 4) && ParseRef(argv[2], &ref, -1) &&
             (argc == 3 || ParseLong(argv[3], &n))) {
    c.protocol = kPlayRecordingProtocol;
    c.signature = kPlayRecordingSignature;
    c.type = kVideoPlayRecordingId;
    c.ends = {kVideoDoneId, kVideoFailedId};
    play.recordingId = ref.objectId;
    play.recordingSubobject = ref.subobject;
    position = n * 1000000000LL;
    if (argc == 4) play.position = &position;
    record = &play;
  } else if (verb == "speed" && argc == 3 && ParseLong(argv[2], &n)) {
    c.type = kVideoSpeedRequestId;
    value.value = static_cast<int32_t>(n);
    record = &value;
  } else if (verb == "position" && argc == 2) {
    c.type = kVideoPositionQueryId;
    c.ends = {kVideoPositionId};
  } else if (verb == "window" && (argc == 2 || (argc == 4 && ParseLong(argv[2], &n) && ParseLong(argv[3], &m) &&
                                                n >= 0 && n <= 0xFFFF && m >= 0 && m <= 0xFFFF))) {
    c.protocol = kOutputControlProtocol;
    c.signature = kOutputControlSignature;
    c.type = kVideoWindowId;
    c.ends = {kVideoWindowSetId};
    if (argc == 4) {
      window.width = static_cast<uint16_t>(n);
      window.height = static_cast<uint16_t>(m);
    }
    record = &window;
  } else if (verb == "black" && argc == 2) {
    c.protocol = kOutputControlProtocol;
    c.signature = kOutputControlSignature;
    c.type = kVideoForceBlackId;
    c.ends = {kVideoBlackForcedId};
  } else if (verb == "cancel" && argc == 5 && ParseRef(argv[2], &ref) && ParseLong(argv[3], &n)) {
    c.protocol = kTvCancelRecordingProtocol;
    c.signature = kTvCancelRecordingSignature;
    c.type = kTvCancelRecordingRequestId;
    c.ends = {kTvCancelRecordingDoneId, kTvCancelRecordingFailedId};
    cancel.recordingId = ref.objectId;
    cancel.recordingSubobject = strchr(argv[2], '/') ? ref.subobject : -1;
    cancel.reason = static_cast<int32_t>(n);
    cancel.text = argv[4];
    record = &cancel;
  } else {
    return Usage(argv[0]);
  }
  const char* waitText = getenv("KELUTV_WAIT_MS");
  int64_t waitMs = waitText && atol(waitText) > 0 ? atol(waitText) : 5000;

  // The switcher takes no bus client without a service's key: a peer run by
  // hand is the launcher's "Test" row unless told otherwise.
  KeluSetDefaultKey("Test");
  InitializeProgramOrDie(&argc, argv, 0x400000, &kelutvInfoG);
  ZelMempool* pool = ZelThread::CurrentPool();
  Client client;
  // The recorder's service is described in the program; what it does not
  // describe comes from the type files.
  client.callouts = c.protocol == kTvCancelRecordingProtocol
                        ? TvNewMarshalCalloutsWithLookup(pool, &TvCancelRecordingTypeLookup, nullptr)
                        : TvNewMarshalCallouts(pool);
  client.ends = c.ends;
  TvBusConnection* connection = nullptr;
  TvBusSession* session = nullptr;
  ZelStatus status = TvBusConnect(client.callouts, &connection);
  if (status == kZelOk)
    status = TvBusOpenSession(connection, c.protocol, c.signature, &OnMessage, &OnClose, &client, nullptr, &session);
  VideoByteRecord none = {0};
  if (status == kZelOk && c.type == 0) {
    // A session is the service's only from its first message on: until then
    // it has no proxy and no question reaches it. The attach makes it one.
    // A question may come before the attach's answer.
    client.ends = {kVideoDoneId, kVideoFailedId, kVideoConflictQuestionId};
    status = TvBusSendMessage(session, kVideoAttachId, &none);
    if (status == kZelOk) Pump(connection, &client, waitMs);
    if (status == kZelOk && client.ended && client.last == kVideoDoneId) {
      client.ended = false;
      client.ends = c.ends;
      Pump(connection, &client, waitMs);
    }
    // The answer goes to the question this session was asked.
    if (!client.ended || client.last != kVideoConflictQuestionId) status = 1;
    client.ended = false;
    client.ends.clear();
    if (status == kZelOk) status = TvBusSendMessage(session, kVideoConflictAnswerId, record);
  } else if (status == kZelOk) {
    status = TvBusSendMessage(session, c.type, record ? record : &none);
    if (status == kZelOk && !c.ends.empty()) {
      Pump(connection, &client, waitMs);
      if (!client.ended) status = 1;
    }
  }
  if (status == kZelOk && (client.last == kVideoFailedId || client.last == kTvCancelRecordingFailedId)) status = 1;
  printf("kelutv %s: %#x\n", verb.c_str(), static_cast<unsigned>(status));
  fflush(stdout);
  if (session) TvBusCloseSession(session);
  if (connection) TvBusDisconnect(connection);
  TvReleaseMarshalCallouts(client.callouts);
  CommonShutdown();
  return status == kZelOk ? 0 : 2;
}
