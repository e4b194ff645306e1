// The simulated satellite receiver and its card: one poll loop over the
// node sockets, the control socket and the waits of the box's requests.
#include "platform/satreceiver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <list>
#include <optional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/clock.h"
#include "platform/kelupath.h"
#include "platform/simprocess.h"
#include "platform/satdevice.h"
#include "platform/satframe.h"

namespace {

// Used by Deadline when a request carries a zero time-out in both its seconds and microseconds
// words.
constexpr int64_t kDefaultWaitMs = 20000;
constexpr size_t kMaxFrame = kKeluSatFrameHeader + 65536;

// Milliseconds on the monotonic clock, so deadlines and the pacing of guide files are unaffected
// when the wall clock is set. 12 s and 345678901 ns give 12345.
int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

using Bytes = std::vector<uint8_t>;

// Sends the four-word answer that device requests and control requests share. False means the
// answer did not go out; Take and ToBox use that to keep a frame or message for another reader.
// The descriptor stays open, and closing it is the caller's concern.
bool Reply(int fd, int32_t result, uint32_t w1, uint32_t w2, uint32_t w3, const Bytes& payload = {}) {
  uint32_t words[4] = {static_cast<uint32_t>(result), w1, w2, w3};
  return KeluFrameSend(fd, KeluFrame(words, 4, payload.data(), payload.size()));
}
// A device request's failure: the result -1 and the errno.
void ReplyError(int fd, int error) { Reply(fd, -1, static_cast<uint32_t>(error), 0, 0); }

// The cookie is the word in bytes 8-11 that pairs an answer with its transact. A message too short
// to hold one counts as cookie 0.
uint32_t Cookie(const Bytes& m) { return m.size() >= 12 ? KeluFrameGet32(m.data() + 8) : 0; }
// Masks off the top four bits, so both inputs share one command number: 0x1602 and 0x0602 both
// give 0x0602. Code that needs bit 12 has to read it from the raw message.
uint16_t Command(const Bytes& m) { return m.size() >= 4 ? KeluFrameGet16(m.data() + 2) & 0x0fff : 0; }

// A request that could not be answered at once. It stays in pendingM until a message, a frame, a
// new record or its deadline answers it. A device request owns its private reply descriptor, while
// a control wait borrows the descriptor of its control connection.
struct Pending {
  int reply;         // owned, except for a control wait
  bool ownsReply;
  uint32_t node;
  uint32_t request;  // a device request, or kSatCtlWaitRecords
  int64_t deadline;
  uint32_t cookie;   // a transact's
  // For a transact this holds the response capacity instead, to which ToBox cuts the answer.
  uint32_t count;    // a control wait's
};

// The shared memory of a frame or block node, used as a ring. Each entry moves from `queued` to
// the single taken slot and is forgotten on release. The bytes of queued and taken entries must
// not be overwritten, since a reader gets just an offset and a length and reads the area itself.
struct Area {
  uint8_t* map = nullptr;
  uint32_t size = 0;
  std::deque<std::pair<uint32_t, uint32_t>> queued;  // offset, length
  bool taken = false;
  uint32_t takenOffset = 0, takenLength = 0;
  // Offset at which Push tries to place the next entry, rounded up to 4 bytes after each one.
  uint32_t next = 0;
  uint32_t takes = 0, released = 0;
};

struct HostRecord {
  uint32_t node, request, value;
  Bytes bytes;
};

// A scripted answer, kept in rulesM under its 12-bit command. With keepCookie false, the request's
// cookie replaces bytes 8-11 of the answer.
struct Rule {
  Bytes answer;
  bool keepCookie;
};

// A guide file set for a frequency.
struct GuideFile {
  Bytes data;
  uint32_t rate = 0;  // bytes per second; 0: unthrottled
};

// One entry of a 0x0602 message. An object passes when scid matches, network matches or is 0xFFFF,
// and mask shares a bit with the object's carousel byte.
struct GuideFilter {
  uint16_t scid, network;
  uint8_t mask;
};

// What one tuner's frame node plays: the tuned frequency's file, through
// the last filter written to the node.
struct Player {
  bool tuned = false;
  uint32_t frequency = 0;
  size_t position = 0;
  bool objectPasses = false;
  // Counting bytes rather than rounds makes the idle test right even when the filter changes in
  // the middle of the file.
  uint64_t quietBytes = 0;  // played since the last frame that passed, or the last change
  bool idle = false;  // a whole round passed nothing: wait for a new tuning or filter
  std::vector<GuideFilter> filters;
  int64_t startMs = 0;
  uint64_t sentBytes = 0;
  uint32_t dropped = 0;
};

// Null for every node but the two frame nodes, so callers given an arbitrary node must check.
Player* PlayerOf(Player players[2], uint32_t node) {
  if (node == kSatNodeApg) return &players[0];
  if (node == kSatNodeApg2) return &players[1];
  return nullptr;
}

// Restarts the file from its first byte and its pacing from now. The filters, the tuned frequency
// and the drop count are kept, so a new tuning still plays through the last filter written.
void StartRound(Player* p) {
  p->position = 0;
  p->objectPasses = false;
  p->quietBytes = 0;
  p->idle = false;
  p->startMs = NowMs();
  p->sentBytes = 0;
}

// An accepted socket. The value kSatNodeCount, one past the last node, marks a control connection,
// so such a node must not be used to index the per-node arrays.
struct Connection {
  int fd;
  uint32_t node;  // kSatNodeCount: the control socket
};

// Single-threaded state of all nodes. Run waits for sockets, Serve reads one frame, and Device or
// Control acts on it at once or parks it in pendingM. Messages reach the box through ToBox, frames
// and blocks through Push and Take. Since everything happens in one loop, no locks are needed, but
// a handler that blocks would stall every node.
class Receiver {
 public:
  bool Listen();
  void Run();
  void Cleanup();

 private:
  void Accept(int listener, uint32_t node);
  void Serve(size_t i);
  void Device(uint32_t node, const Bytes& frame, int reply);
  void Message(uint32_t node, uint32_t request, const Bytes& message, uint32_t capacity, int reply,
               int64_t deadline);
  void Take(uint32_t node, int reply, int64_t deadline);
  void Release(uint32_t node, uint32_t offset, uint32_t length, int reply);
  void Control(int fd, const Bytes& frame);
  void ControlRecords(int fd, uint32_t op, uint32_t a, uint32_t b);
  bool Push(uint32_t node, const Bytes& data, bool block);
  void ToBox(uint32_t node, Bytes message);
  bool AnswerFor(const Bytes& request, Bytes* answer);
  static uint32_t AnswerNode(uint32_t node);
  void Record(uint32_t node, uint32_t request, uint32_t value, const Bytes& bytes);
  void Expire();
  int PollTimeout() const;
  void Drop(std::list<Pending>::iterator p);
  void Tuned(const Bytes& message);
  void Filtered(uint32_t node, const Bytes& message);
  // Plays a batch of each tuned file's frames; answers the poll wait it
  // needs (0: more to play now, -1: none).
  int Play();
  int PlayNode(uint32_t node, Player* player);

  int listenersM[kSatNodeCount] = {};
  int controlM = -1;
  std::vector<Connection> connectionsM;
  std::deque<Bytes> queueM[kSatNodeCount];
  std::list<Pending> pendingM;
  Area areasM[kSatNodeCount];
  std::vector<HostRecord> recordsM;
  std::map<uint16_t, Rule> rulesM;
  uint32_t opensM[kSatNodeCount] = {};
  uint32_t openNowM[kSatNodeCount] = {};
  std::map<uint32_t, GuideFile> guideFilesM;
  Player playersM[2];  // apg, apg2
  int playWaitM = -1;
  bool silentM = false;
  bool stopM = false;
};

// A 32-byte answer, zero but for the bytes set here. The cookie in bytes 8-11 is left zero because
// AnswerFor copies the request's there.
Bytes DefaultAnswer(uint16_t command) {
  Bytes m(32, 0);
  m[1] = 32;
  m[2] = static_cast<uint8_t>(command >> 8);
  m[3] = static_cast<uint8_t>(command);
  m[4] = 0xC0;
  m[7] = 32;
  return m;
}

// Backs the area with a file beside the node's socket, so another process can map the same pages.
// Truncating and then extending the file gives zeroed contents whatever an earlier run left.
bool MakeArea(uint32_t node, uint32_t size, Area* area) {
  std::string path = KeluPath(KeluSatNodePath(node)) + ".area";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  void* at = MAP_FAILED;
  if (ftruncate(fd, size) == 0) at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (at == MAP_FAILED) return false;
  area->map = static_cast<uint8_t*>(at);
  area->size = size;
  return true;
}

// The control socket is created last, so whoever can connect to it finds the node sockets, areas
// and default rules already in place.
bool Receiver::Listen() {
  if (!KeluMakeDirs(KeluPath("/dev"))) return false;
  for (uint32_t node = 0; node < kSatNodeCount; node++) {
    listenersM[node] = KeluFrameListen(KeluPath(KeluSatNodePath(node)));
    if (listenersM[node] < 0) return false;
  }
  if (!MakeArea(kSatNodeApg, kKeluSatFrameAreaBytes, &areasM[kSatNodeApg]) ||
      !MakeArea(kSatNodeApg2, kKeluSatFrameAreaBytes, &areasM[kSatNodeApg2]) ||
      !MakeArea(kSatNodeDdl, kKeluSatBlockAreaBytes, &areasM[kSatNodeDdl]))
    return false;
  rulesM[0x0A01] = Rule{DefaultAnswer(0x0A02), false};
  rulesM[0x0107] = Rule{DefaultAnswer(0x0108), false};
  controlM = KeluFrameListen(KeluPath(kKeluSatControlPath));
  return controlM >= 0;
}

// Removes the names from the file system. The open descriptors and mappings are left for the end
// of the process.
void Receiver::Cleanup() {
  for (uint32_t node = 0; node < kSatNodeCount; node++) {
    std::string path = KeluPath(KeluSatNodePath(node));
    unlink(path.c_str());
    if (areasM[node].map) unlink((path + ".area").c_str());
  }
  unlink(KeluPath(kKeluSatControlPath).c_str());
}

// Each turn builds the poll list afresh, plays guide frames, polls, then accepts, serves and
// expires. The list's order is fixed: node listeners, the control listener, then connectionsM in
// order, so that an index in `fds` can be turned back into a node or a connection.
void Receiver::Run() {
  while (!stopM) {
    std::vector<struct pollfd> fds;
    for (uint32_t node = 0; node < kSatNodeCount; node++) fds.push_back({listenersM[node], POLLIN, 0});
    fds.push_back({controlM, POLLIN, 0});
    for (const Connection& c : connectionsM) fds.push_back({c.fd, POLLIN, 0});
    // Played before the poll because it may answer waiting takes and yields the time until the
    // next frame is due, which PollTimeout combines with the deadlines.
    playWaitM = Play();
    int n = poll(fds.data(), fds.size(), PollTimeout());
    if (n < 0 && errno != EINTR) return;
    for (uint32_t node = 0; n > 0 && node <= kSatNodeCount; node++)
      if (fds[node].revents & POLLIN) Accept(fds[node].fd, node);
    // Serve from the back: a closed connection is removed in place.
    size_t first = kSatNodeCount + 1;
    // Accept has only appended to connectionsM, so these indexes still match. Any event counts,
    // not just POLLIN, so that a hang-up also reaches Serve, which then closes the connection.
    for (size_t i = fds.size(); n > 0 && i > first; i--)
      if (fds[i - 1].revents) Serve(i - 1 - first);
    Expire();
  }
}

void Receiver::Accept(int listener, uint32_t node) {
  int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  connectionsM.push_back({fd, node});
  if (node < kSatNodeCount) {
    opensM[node]++;
    openNowM[node]++;
  }
}

// Handles one frame of connection i. At the end of a connection it erases entry i, which shifts
// the later ones down.
void Receiver::Serve(size_t i) {
  Connection c = connectionsM[i];
  Bytes frame;
  int reply = -1;
  ssize_t got = KeluFrameReceive(c.fd, &frame, kMaxFrame, &reply);
  if (got <= 0) {
    // An oversized frame is ignored and its connection kept.
    if (got < 0 && errno == EMSGSIZE) return;
    // A control wait answers on this very descriptor, so it must go before the close: the number
    // could be reused by another socket, which would then get the answer. Device requests hold
    // their own reply channels and go on waiting.
    for (auto p = pendingM.begin(); p != pendingM.end();) {
      auto here = p++;
      if (!here->ownsReply && here->reply == c.fd) pendingM.erase(here);
    }
    close(c.fd);
    if (c.node < kSatNodeCount) openNowM[c.node]--;
    connectionsM.erase(connectionsM.begin() + static_cast<long>(i));
    return;
  }
  if (c.node == kSatNodeCount) {
    if (reply >= 0) close(reply);
    if (got >= 16) Control(c.fd, frame);
    return;
  }
  // A device request without its reply channel cannot be answered.
  if (reply < 0) return;
  if (got < static_cast<ssize_t>(kKeluSatFrameHeader)) {
    ReplyError(reply, EINVAL);
    close(reply);
    return;
  }
  Device(c.node, frame, reply);
}

// Turns a request's relative time-out into a point on NowMs's clock. 2 s and 500000 us give 2500
// ms; fractions of a millisecond are cut off, so 0 s and 500 us is already due.
int64_t Deadline(uint32_t seconds, uint32_t microseconds) {
  int64_t ms = static_cast<int64_t>(seconds) * 1000 + microseconds / 1000;
  if (seconds == 0 && microseconds == 0) ms = kDefaultWaitMs;
  return NowMs() + ms;
}

// Serve has checked that the header is complete. Ownership of `reply` depends on the case: Message
// and Take close it or park it, so those cases return, while the others break and have it closed
// at the end. A new case must follow one of the two patterns.
void Receiver::Device(uint32_t node, const Bytes& frame, int reply) {
  const uint8_t* w = frame.data();
  uint32_t request = KeluFrameGet32(w);
  int64_t deadline = Deadline(KeluFrameGet32(w + 4), KeluFrameGet32(w + 8));
  uint32_t value = KeluFrameGet32(w + 12);
  uint32_t value2 = KeluFrameGet32(w + 16);
  uint32_t capacity = KeluFrameGet32(w + 20);
  Bytes message(frame.begin() + kKeluSatFrameHeader, frame.end());
  bool answered = true;
  switch (request) {
    case kSatIoWrite:
    case kSatIoRead:
    case kSatIoTransact:
      Message(node, request, message, capacity, reply, deadline);
      return;
    case kSatIoWriteValue:
    case kSatIoControl:
    case kSatIoReportInterval:
      Record(node, request, value, {});
      Reply(reply, 0, 0, 0, 0);
      break;
    case kSatIoTakeFrame:
    case kSatIoTakeBlock:
      Take(node, reply, deadline);
      return;
    case kSatIoReleaseFrame:
    case kSatIoReleaseBlock:
      Release(node, value, value2, reply);
      break;
    case kSatIoFrameStats:
      if (Player* p = PlayerOf(playersM, node)) Reply(reply, 0, 0, areasM[node].takes, p->dropped);
      else Reply(reply, 0, 0, areasM[node].takes, 0);
      break;
    default:
      answered = false;
  }
  if (!answered) ReplyError(reply, EINVAL);
  close(reply);
}

// Handles reads, writes and transacts and takes over `reply`. A read is served from the node's
// queue or parked. The other two are recorded first, then matched against the rules.
void Receiver::Message(uint32_t node, uint32_t request, const Bytes& message, uint32_t capacity, int reply,
                       int64_t deadline) {
  if (request == kSatIoRead) {
    if (!queueM[node].empty()) {
      Reply(reply, 0, 0, 0, 0, queueM[node].front());
      queueM[node].pop_front();
      close(reply);
    } else {
      pendingM.push_back({reply, true, node, request, deadline, 0, 0});
    }
    return;
  }
  if (message.size() < 12) {
    ReplyError(reply, EINVAL);
    close(reply);
    return;
  }
  Record(node, request, 0, message);
  // A tuning or filter message changes the player and is still answered by the rules like any
  // other write.
  if (request == kSatIoWrite && node == kSatNodeDtune && Command(message) == 0x0102) Tuned(message);
  if (request == kSatIoWrite && Command(message) == 0x0602) Filtered(node, message);
  Bytes answer;
  bool has = AnswerFor(message, &answer);
  if (request == kSatIoWrite) {
    Reply(reply, 0, 0, 0, 0);
    close(reply);
    // A write returns just its own success; the card's answer travels separately, as a message for
    // a reader.
    if (has) ToBox(AnswerNode(node), answer);
    return;
  }
  if (has) {
    if (answer.size() > capacity) answer.resize(capacity);
    Reply(reply, 0, 0, 0, 0, answer);
    close(reply);
  } else {
    // No rule applied, so the transact waits for ToBox to bring a message with its cookie, or for
    // Expire.
    pendingM.push_back({reply, true, node, request, deadline, Cookie(message), capacity});
  }
}

// The box reads messages only from the card's node, whose reader takes
// both inputs' (bit 12 tells them apart): the answer to a message written
// to another node (the tuner's channel change) comes there, as from the
// receiver itself. Left on the node it was written to, no read would ever
// take it.
uint32_t Receiver::AnswerNode(uint32_t node) { return node == kSatNodeCam2 ? node : kSatNodeCam; }

// Builds the answer to a message of at least 12 bytes, a size Message has already checked. False
// when the card is silent, there is no rule, or the rule's answer is too short to hold a cookie.
bool Receiver::AnswerFor(const Bytes& request, Bytes* answer) {
  auto rule = rulesM.find(Command(request));
  if (silentM || rule == rulesM.end()) return false;
  *answer = rule->second.answer;
  if (answer->size() < 12) return false;
  // Bit 12 of the command word is 0x10 in byte 2. A request 0x1A01 finds the rule for 0x0A01, and
  // its answer 0x0A02 leaves as 0x1A02.
  if (!rule->second.keepCookie) memcpy(answer->data() + 8, request.data() + 8, 4);
  (*answer)[2] = static_cast<uint8_t>(((*answer)[2] & 0xEF) | (request[2] & 0x10));
  return true;
}

// A card message for the box: the transact waiting for its cookie takes it,
// else the oldest read, else it waits in the node's queue.
void Receiver::ToBox(uint32_t node, Bytes message) {
  for (auto p = pendingM.begin(); p != pendingM.end(); ++p) {
    if (p->node != node || p->request != kSatIoTransact || p->cookie != Cookie(message)) continue;
    Bytes answer = message;
    if (answer.size() > p->count) answer.resize(p->count);
    Reply(p->reply, 0, 0, 0, 0, answer);
    Drop(p);
    return;
  }
  // A reader whose channel has closed is dropped and the next one tried, so the message is not
  // lost with it.
  for (auto p = pendingM.begin(); p != pendingM.end();) {
    auto here = p++;
    if (here->node != node || here->request != kSatIoRead) continue;
    bool delivered = Reply(here->reply, 0, 0, 0, 0, message);
    Drop(here);
    if (delivered) return;
  }
  queueM[node].push_back(std::move(message));
}

void Receiver::Drop(std::list<Pending>::iterator p) {
  if (p->ownsReply) close(p->reply);
  pendingM.erase(p);
}

// Appends to the history and wakes the control waits whose count is now reached. The iterator
// steps on before Drop erases the entry behind it.
void Receiver::Record(uint32_t node, uint32_t request, uint32_t value, const Bytes& bytes) {
  recordsM.push_back({node, request, value, bytes});
  for (auto p = pendingM.begin(); p != pendingM.end();) {
    auto here = p++;
    if (here->request == kSatCtlWaitRecords && recordsM.size() >= here->count) {
      Reply(here->reply, 0, 0, 0, 0);
      Drop(here);
    }
  }
}

// Hands out the oldest entry, or parks the request while the queue is empty. A second take before
// the release fails with EBUSY, as only one entry may be out at a time.
void Receiver::Take(uint32_t node, int reply, int64_t deadline) {
  Area& area = areasM[node];
  if (!area.map) {
    ReplyError(reply, EINVAL);
  } else if (area.taken) {
    ReplyError(reply, EBUSY);
  } else if (area.queued.empty()) {
    // Parked as kSatIoTakeFrame for blocks too, so Push has one request to look for.
    pendingM.push_back({reply, true, node, kSatIoTakeFrame, deadline, 0, 0});
    return;
  } else {
    area.taken = true;
    area.takes++;
    std::tie(area.takenOffset, area.takenLength) = area.queued.front();
    area.queued.pop_front();
    // A taker that went away leaves the frame for the next one.
    if (!Reply(reply, 0, 0, area.takenOffset, area.takenLength)) {
      area.taken = false;
      area.takes--;
      area.queued.push_front({area.takenOffset, area.takenLength});
    }
  }
  close(reply);
}

// The offset and length must be exactly those handed out, which catches a release of the wrong
// entry. Device closes the reply channel.
void Receiver::Release(uint32_t node, uint32_t offset, uint32_t length, int reply) {
  Area& area = areasM[node];
  if (!area.taken || offset != area.takenOffset || length != area.takenLength) {
    ReplyError(reply, EINVAL);
    return;
  }
  area.taken = false;
  area.released++;
  // With nothing queued the whole area is free again, so writing restarts at 0 and the next entry
  // gets the longest run.
  if (area.queued.empty()) area.next = 0;
  Reply(reply, 0, 0, 0, 0);
}

// Writes one entry into the ring and offers it to a waiting take. False means it did not fit, and
// nothing has changed for the entries already there; PlayNode relies on this to retry the same
// frame later.
bool Receiver::Push(uint32_t node, const Bytes& data, bool block) {
  Area& area = areasM[node];
  uint32_t length = static_cast<uint32_t>(data.size()) + (block ? kKeluSatBlockHeaderBytes : 0);
  if (!area.map || data.size() > area.size || length > area.size) return false;
  // The area is a ring: frames are written only over ones already released.
  bool live = area.taken || !area.queued.empty();
  // The taken entry is older than everything queued, so its offset bounds the free space.
  uint32_t oldest = area.taken ? area.takenOffset : (area.queued.empty() ? 0 : area.queued.front().first);
  if (!live) {
    area.next = 0;
  } else if (oldest >= area.next) {
    // Writing has wrapped behind the oldest entry, so the gap ends there. With next 20 and oldest
    // 60, 40 bytes fit and 44 do not. If both are equal, the ring is full.
    if (area.next + length > oldest) return false;
  } else if (area.next + length > area.size) {
    // Entries are never split across the end. In an area of 100 with next 84 and oldest 60, 20
    // bytes do not fit at the end and go to offset 0; 64 bytes would reach the oldest entry and
    // are refused.
    if (length > oldest) return false;
    area.next = 0;
  }
  uint8_t* at = area.map + area.next;
  if (block) {
    memset(at, 0, kKeluSatBlockHeaderBytes);
    KeluFramePut32(at, length);
    at += kKeluSatBlockHeaderBytes;
  }
  // An empty block has no bytes to copy (and data() may be null then).
  if (!data.empty()) memcpy(at, data.data(), data.size());
  area.queued.push_back({area.next, length});
  // Keeps offsets at multiples of 4: 33 bytes at 0 make the next offset 36.
  area.next = (area.next + length + 3) & ~3u;
  for (auto p = pendingM.begin(); p != pendingM.end(); ++p) {
    if (p->node == node && p->request == kSatIoTakeFrame) {
      int reply = p->reply;
      // Take becomes the owner of `reply`, so the entry is erased without closing it. The queue
      // was filled just above, so Take does not park the request again and the deadline of 0 is
      // unused. The erased iterator is why the loop must end here.
      pendingM.erase(p);
      Take(node, reply, 0);
      break;
    }
  }
  return true;
}

// Runs one control request; Serve has made sure of its four words. Answers go out on the control
// connection itself, which stays open for more.
void Receiver::Control(int fd, const Bytes& frame) {
  uint32_t op = KeluFrameGet32(frame.data());
  uint32_t node = KeluFrameGet32(frame.data() + 4);
  uint32_t a = KeluFrameGet32(frame.data() + 8);
  uint32_t b = KeluFrameGet32(frame.data() + 12);
  Bytes payload(frame.begin() + 16, frame.end());
  bool nodeOk = node < kSatNodeCount;
  switch (op) {
    case kSatCtlStop:
      stopM = true;
      Reply(fd, 0, 0, 0, 0);
      break;
    case kSatCtlSend:
      if (!nodeOk || payload.size() < 12 || payload.size() > kKeluSatMaxMessage) {
        Reply(fd, -1, 0, 0, 0);
        break;
      }
      // Goes straight to ToBox, so a message can be sent even while the card is silent.
      ToBox(node, payload);
      Reply(fd, 0, 0, 0, 0);
      break;
    case kSatCtlAnswer:
      if (payload.empty()) rulesM.erase(static_cast<uint16_t>(a & 0x0fff));
      else rulesM[static_cast<uint16_t>(a & 0x0fff)] = Rule{payload, b == 1};
      Reply(fd, payload.empty() || payload.size() >= 12 ? 0 : -1, 0, 0, 0);
      break;
    case kSatCtlSilent:
      silentM = a != 0;
      Reply(fd, 0, 0, 0, 0);
      break;
    case kSatCtlPushFrame:
    case kSatCtlPushBlock: {
      uint32_t target = op == kSatCtlPushBlock ? static_cast<uint32_t>(kSatNodeDdl) : node;
      bool ok = target < kSatNodeCount && Push(target, payload, op == kSatCtlPushBlock);
      Reply(fd, ok ? 0 : -1, 0, 0, 0);
      break;
    }
    case kSatCtlGuideFile: {
      bool ok = true;
      if (payload.empty()) {
        guideFilesM.erase(a);
      } else {
        std::string path(payload.begin(), payload.end());
        GuideFile g;
        g.rate = b;
        int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ok = in >= 0;
        uint8_t chunk[65536];
        for (ssize_t got; ok && (got = read(in, chunk, sizeof chunk)) != 0;) {
          // An interrupted read is tried again; any other error ends the loop with ok false.
          if (got < 0) ok = errno == EINTR;
          else g.data.insert(g.data.end(), chunk, chunk + got);
        }
        if (in >= 0) close(in);
        // The file is stored only once read completely, so a failed load leaves the frequency's
        // earlier file in place.
        if (ok) guideFilesM[a] = std::move(g);
      }
      // A tuner on that frequency starts the file again.
      for (Player& p : playersM)
        if (p.tuned && p.frequency == a) StartRound(&p);
      Reply(fd, ok ? 0 : -1, 0, 0, 0);
      break;
    }
    case kSatCtlNodeState:
      if (nodeOk) Reply(fd, 0, opensM[node], openNowM[node], areasM[node].released);
      else Reply(fd, -1, 0, 0, 0);
      break;
    default:
      ControlRecords(fd, op, a, b);
  }
}

// An index past the end of the records falls through to the last branch and gets -1, as does an
// unknown op.
void Receiver::ControlRecords(int fd, uint32_t op, uint32_t a, uint32_t b) {
  if (op == kSatCtlRecordCount) {
    Reply(fd, 0, static_cast<uint32_t>(recordsM.size()), 0, 0);
  } else if (op == kSatCtlRecord && a < recordsM.size()) {
    const HostRecord& r = recordsM[a];
    Reply(fd, 0, r.node, r.request, r.value, r.bytes);
  } else if (op == kSatCtlWaitRecords) {
    if (recordsM.size() >= a) Reply(fd, 0, 0, 0, 0);
    else pendingM.push_back({fd, false, kSatNodeCount, op, NowMs() + b, 0, a});
  } else if (op == kSatCtlClearRecords) {
    // Waits already parked keep their count and compare it with the new, empty list: a wait for 5
    // then needs 5 more records.
    recordsM.clear();
    Reply(fd, 0, 0, 0, 0);
  } else {
    Reply(fd, -1, 0, 0, 0);
  }
}

// Answers each overdue wait: a device request with ETIMEDOUT as its errno, a control wait with a
// plain -1.
void Receiver::Expire() {
  int64_t now = NowMs();
  for (auto p = pendingM.begin(); p != pendingM.end();) {
    auto here = p++;
    if (here->deadline > now) continue;
    if (here->ownsReply) ReplyError(here->reply, ETIMEDOUT);
    else Reply(here->reply, -1, 0, 0, 0);
    Drop(here);
  }
}

// The shorter of the nearest deadline and the player's wait, where -1 means no limit. A deadline
// 2500 ms away and a frame due in 15 ms give 15. Waits are capped at a minute, which keeps them
// within an int; the loop then simply polls again.
int Receiver::PollTimeout() const {
  if (pendingM.empty()) return playWaitM;
  int64_t first = pendingM.front().deadline;
  for (const Pending& p : pendingM) first = p.deadline < first ? p.deadline : first;
  int64_t wait = first - NowMs();
  int ms = wait < 0 ? 0 : static_cast<int>(wait > 60000 ? 60000 : wait);
  return playWaitM >= 0 && playWaitM < ms ? playWaitM : ms;
}

// 0x0102: the transponder record's frequency in bytes 12-15; bit 12 of the
// command word is the second tuner.
void Receiver::Tuned(const Bytes& message) {
  if (message.size() < 16) return;
  Player& p = playersM[(KeluFrameGet16(message.data() + 2) & 0x1000) ? 1 : 0];
  p.tuned = true;
  p.frequency = KeluFrameGet32(message.data() + 12);
  StartRound(&p);
}

// 0x0602: the entry count in byte 12, then 5-byte entries {SCID, network,
// mask}, as many as the message holds.
void Receiver::Filtered(uint32_t node, const Bytes& message) {
  Player* p = PlayerOf(playersM, node);
  if (!p || message.size() < 13) return;
  p->filters.clear();
  size_t count = message[12];
  for (size_t i = 0; i < count && 13 + 5 * (i + 1) <= message.size(); i++) {
    const uint8_t* e = message.data() + 13 + 5 * i;
    p->filters.push_back({KeluFrameGet16(e), KeluFrameGet16(e + 2), e[4]});
  }
  p->objectPasses = false;
  p->quietBytes = 0;
  p->idle = false;
}

// Takes the shorter wait of the two tuners, leaving out one that answers -1.
int Receiver::Play() {
  int wait = -1;
  for (uint32_t node : {static_cast<uint32_t>(kSatNodeApg), static_cast<uint32_t>(kSatNodeApg2)}) {
    int w = PlayNode(node, PlayerOf(playersM, node));
    if (w >= 0 && (wait < 0 || w < wait)) wait = w;
  }
  return wait;
}

// Plays up to kBatch frames, then answers 0 so that the loop polls without waiting and requests
// are served between batches. -1 means that nothing can be played until some request changes the
// state.
int Receiver::PlayNode(uint32_t node, Player* p) {
  constexpr int kBatch = 64;
  constexpr uint32_t kFrameMin = 32;  // guide frames are padded to at least this
  auto file = guideFilesM.find(p->frequency);
  if (!p->tuned || p->idle || file == guideFilesM.end() || file->second.data.empty()) return -1;
  const Bytes& data = file->second.data;
  uint32_t rate = file->second.rate;
  for (int i = 0; i < kBatch; i++) {
    uint32_t length = p->position + kFrameMin <= data.size() ? KeluFrameGet16(data.data() + p->position) : 0;
    // A frame that is too short or runs past the end ends the round.
    if (length < kFrameMin || p->position + length > data.size()) {
      p->quietBytes += data.size() - p->position;
      p->position = 0;
      // Nothing has passed for a full file length, so playing on would spin forever. In a file of
      // 1000 bytes with two blocked frames of 400 and an unusable tail of 200, 800 + 200 reaches
      // 1000 and the player goes idle.
      if (p->quietBytes >= data.size()) {
        p->idle = true;
        return -1;
      }
      continue;
    }
    if (rate) {
      // When this frame may leave, counted from the start of the round. Blocked and dropped frames
      // count in sentBytes too, so the pace is that of the whole stream: at 50000 bytes per
      // second, after 100000 bytes, the next is due at 2000 ms.
      int64_t due = static_cast<int64_t>(p->sentBytes * 1000 / rate);
      int64_t now = NowMs() - p->startMs;
      if (due > now) return static_cast<int>(due - now);
    }
    const uint8_t* f = data.data() + p->position;
    // A frame with this bit carries the fields the filter tests, and its verdict holds for the
    // frames after it until the next one with the bit. The minimum length of 32 keeps the reads up
    // to byte 23 inside the frame.
    if (f[4] & 0x80) {
      uint16_t network = static_cast<uint16_t>(KeluFrameGet32(f + 16));
      uint16_t scid = KeluFrameGet16(f + 20);
      uint8_t carousel = f[23];
      p->objectPasses = false;
      for (const GuideFilter& g : p->filters)
        if (g.scid == scid && (g.network == 0xFFFF || g.network == network) && (g.mask & carousel) != 0)
          p->objectPasses = true;
    }
    if (p->objectPasses) {
      // The receiver stamps each frame with its arrival (time base >> 12),
      // as the box's buffer wait is measured from it.
      Bytes frame(f, f + length);
      KeluFramePut32(frame.data() + 8, static_cast<uint32_t>(KeluReadTimeBase() >> 12));
      if (!Push(node, frame, false)) {
        // Unthrottled, the file waits for the box; on air, the frame is lost.
        if (!rate) return -1;
        p->dropped++;
      }
      p->quietBytes = 0;
    } else {
      p->quietBytes += length;
    }
    p->position += length;
    p->sentBytes += length;
  }
  return 0;
}

}  // namespace

namespace {

// Must be the same for spawning and serving, since it selects which simulator a process becomes.
constexpr char kKind[] = "satreceiver";

// The optional delays building the Receiver until the set-up callback runs, and keeps it alive for
// the callback that serves.
void ServeIfAsked() {
  std::optional<Receiver> receiver;
  KeluServeSimulatorIfAsked(
      kKind,
      [&](const std::string&) {
        receiver.emplace();
        return receiver->Listen();
      },
      [&] {
        receiver->Run();
        receiver->Cleanup();
      });
}

// The initializer makes ServeIfAsked run during static initialization, ahead of the program's
// normal work; the value itself is not used.
[[maybe_unused]] const bool kServedG = (ServeIfAsked(), true);

}  // namespace

pid_t KeluSatReceiverStart() { return KeluSpawnSimulator(kKind, ""); }

// Asks for the stop, waits for the acknowledgement, then reaps the child even if the control
// socket could not be reached.
void KeluSatReceiverStop(pid_t pid) {
  // KeluSatReceiverStart may have answered -1, and waitpid would take that as any child and reap
  // an unrelated one.
  if (pid <= 0) return;
  int fd = KeluFrameConnect(KeluPath(kKeluSatControlPath));
  if (fd >= 0) {
    uint32_t words[4] = {kSatCtlStop, 0, 0, 0};
    Bytes reply;
    if (KeluFrameSend(fd, KeluFrame(words, 4))) KeluFrameReceive(fd, &reply, 64, nullptr);
    close(fd);
  }
  waitpid(pid, nullptr, 0);
}
