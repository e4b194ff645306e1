// tvpage: the box's screen in a browser, and a pad of the remote's keys.
//
//   tvpage [-p port] [-d device] [-v]
//
// Serves on 127.0.0.1 only and prints its URL, which carries a token made
// at start: a request without it, or with a Host that is not a loopback name
// on our port, is refused (403). The page shows the screen (the television
// picture under the OSD) as a PNG, refreshed five times a second, with the
// title of the screen the box is on (the interface's state dump, which
// uisnap asks for after each key, and every two seconds while the page asks
// for the name) and the last key. It sends the keys as kelukey does (the
// remote's NEC packets, the stand-alone Sony remote's for keys NEC lacks,
// such as NOWSHOWING, or the front panel's buttons) through the simulated
// front panel ("REMOTE_DEVICE", default "/dev/ttyS0"), from its buttons,
// laid out as the remote's, or the keyboard (arrows, Enter, digits,
// Backspace or Escape, Page Up and Down, space, p, f, r, o, i, n, c or
// Delete, g, l, m; the page lists them). A request head has
// "TVPAGE_HEAD_MS" (2000) to arrive whole. With -v each request is logged.
// Ends on SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "input/keluremote.h"
#include "input/tvkeycode.h"
#include "platform/frontpanel.h"
#include "platform/avpicture.h"
#include "platform/osddevice.h"
#include "tvpagerequest.h"

namespace {

volatile sig_atomic_t gStop = 0;
void OnStop(int) { gStop = 1; }

constexpr size_t kMaxHead = 8192;
// Browsers open spare connections that may never send: each connection has
// its own thread, so one of them cannot stall the screen, up to this many.
constexpr int kMaxClients = 16;
std::atomic<int> gClients{0};
// One screen file and one front-panel line: one request at a time uses them.
std::mutex gDeviceLock;

// The front panel's single buttons, by the box's panel table.
struct PanelButton {
  const char* name;
  unsigned bits;
};
constexpr PanelButton kPanel[] = {
    {"STANDBY", 0x1},  {"KELU", 0x4},      {"STELVIX", 0x8},      {"LIVETV", 0x400}, {"DISPLAY", 0x40000},
    {"SELECT", 0x4000000}, {"LEFT", 0x2}, {"UP", 0x200},        {"RIGHT", 0x20000}, {"DOWN", 0x2000000},
};

const char* ShortName(TvKeyCode key) {
  const char* n = TvKeyEventToString(key);
  return strncmp(n, "TVKEY_", 6) == 0 ? n + 6 : n;
}

// The remote keys kelukey sends: named, with an NEC code or the Sony one's.
bool Sendable(TvKeyCode key) {
  uint8_t p[5];
  return NecCodeForKey(key) != 0 || SonyStandAloneBytesForKey(key, p);
}

std::vector<TvKeyCode> RemoteKeys() {
  std::vector<TvKeyCode> keys;
  for (TvKeyCode k = 0; k <= kTvKeyMaxEvent; k++)
    if (Sendable(k) && TvKeyFromName(ShortName(k)) == k) keys.push_back(k);
  return keys;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[3];
  for (uint8_t v : bytes) snprintf(b, sizeof b, "%02x", v), s += b;
  return s;
}

bool SendPacket(const std::string& device, const std::vector<uint8_t>& packet) {
  return KeluFrontPanelControl("send " + Hex(packet) + " 0", device) == "ok";
}

// A remote key by name, checked against the table before anything is sent.
int SendRemote(const std::string& device, std::string name) {
  for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  TvKeyCode key = TvKeyFromName(name.c_str());
  if (key == TVKEY_NONE || key > kTvKeyMaxEvent) return 404;
  uint8_t p[5];
  uint8_t type = IRPACK_NEC;
  if (NecCodeForKey(key) != 0)
    MicroNecBytes(NecCodeForKey(key), 0, p);
  else if (SonyStandAloneBytesForKey(key, p))
    type = IRPACK_SONY20;
  else
    return 404;
  return SendPacket(device, {static_cast<uint8_t>(0x80 | type), p[0], p[1], p[2], p[3], p[4]}) ? 200 : 503;
}

int SendPanel(const std::string& device, const std::string& name) {
  for (const PanelButton& b : kPanel) {
    if (name != b.name) continue;
    std::vector<uint8_t> p = {0x80 | IRPACK_FRONTPANEL};
    for (int i = 0; i < 4; i++) p.push_back(static_cast<uint8_t>((b.bits >> (8 * i)) & 0x7F));
    p.push_back(0);
    return SendPacket(device, p) ? 200 : 503;
  }
  return 404;
}

// The remote's keys laid out as on the remote, each with a label a person
// reads; keys the table has beyond these follow under "More".
struct PadKey {
  const char* name;
  const char* label;
};
constexpr PadKey kPad[][3] = {
    {{"POWER", "Power"}, {"TVSTANDBY", "TV power"}, {"STANDBY", "Standby"}},
    {{"KELU", "Menu"}, {"LIVETV", "Live TV"}, {"GUIDE", "Guide"}},
    {{"", ""}, {"NOWSHOWING", "Now Playing"}, {"", ""}},
    {{"", ""}, {"UP", "\u25b2"}, {"", ""}},
    {{"LEFT", "\u25c0"}, {"SELECT", "Select"}, {"RIGHT", "\u25b6"}},
    {{"", ""}, {"DOWN", "\u25bc"}, {"", ""}},
    {{"SURFUP", "Ch +"}, {"DISPLAY", "Info"}, {"SURFDOWN", "Ch \u2212"}},
    {{"THUMBSDOWN", "Thumbs down"}, {"RECORD", "Record"}, {"THUMBSUP", "Thumbs up"}},
    {{"REVERSE", "\u25c0\u25c0"}, {"PLAY", "Play"}, {"FORWARD", "\u25b6\u25b6"}},
    {{"REPLAY", "Replay"}, {"PAUSE", "Pause"}, {"CATCHUP", "Skip"}},
    {{"NUM1", "1"}, {"NUM2", "2"}, {"NUM3", "3"}},
    {{"NUM4", "4"}, {"NUM5", "5"}, {"NUM6", "6"}},
    {{"NUM7", "7"}, {"NUM8", "8"}, {"NUM9", "9"}},
    {{"CLEAR", "Clear"}, {"NUM0", "0"}, {"ENTER", "Enter"}},
};

// The keyboard's keys and what they press, as the page lists them.
constexpr const char* kKeyboard[][3] = {
    {"ArrowUp", "UP", "\u2191 \u2193 \u2190 \u2192"}, {"ArrowDown", "DOWN", ""}, {"ArrowLeft", "LEFT", ""},
    {"ArrowRight", "RIGHT", ""}, {"Enter", "SELECT", "Enter: Select"}, {"Backspace", "LEFT", "Backspace, Esc: back"},
    {"Escape", "LEFT", ""}, {"PageUp", "SURFUP", "Page Up / Down: channel"}, {"PageDown", "SURFDOWN", ""},
    {" ", "PAUSE", "Space: Pause"}, {"p", "PLAY", "p: Play"}, {"f", "FORWARD", "f: fast forward"},
    {"r", "REVERSE", "r: rewind"}, {"o", "RECORD", "o: Record"}, {"i", "DISPLAY", "i: Info"},
    {"n", "NOWSHOWING", "n: Now Playing"}, {"c", "CLEAR", "c, Delete: Clear"}, {"Delete", "CLEAR", ""},
    {"g", "GUIDE", "g: Guide"}, {"l", "LIVETV", "l: Live TV"}, {"m", "KELU", "m: Menu"},
    {"0", "NUM0", "0-9: digits"},
};

std::string Page(const std::string& token) {
  std::vector<TvKeyCode> keys = RemoteKeys();
  auto has = [&](const char* name) {
    for (TvKeyCode k : keys)
      if (strcmp(ShortName(k), name) == 0) return true;
    return false;
  };
  std::ostringstream h;
  h << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>tvpage</title>\n"
       "<style>body{font-family:sans-serif;background:#222;color:#ddd;display:flex;gap:24px;margin:16px}"
       "img{display:block;background:#000;image-rendering:pixelated;width:720px;height:480px}"
       ".pad{display:grid;grid-template-columns:repeat(3,6.5em);gap:6px}"
       "button{min-height:2.4em;font-size:15px;border-radius:8px;border:1px solid #555;background:#3a3a3a;color:#eee}"
       "button:active,button.hit{background:#6a6}.panel button{margin:2px}.more button{font-size:11px}"
       "h3{margin:12px 0 6px}#screenname{font-size:20px;margin:8px 0}small{color:#999}</style></head><body>\n"
       "<div><img id=\"screen\" alt=\"screen\"><div id=\"screenname\">screen: <span id=\"title\">not known yet</span></div>"
       "<div>last key: <span id=\"status\">none</span> &middot; frames <span id=\"frames\">0</span></div>\n"
       "<h3>Keyboard</h3><small>";
  for (const auto& k : kKeyboard)
    if (*k[2]) h << k[2] << " &middot; ";
  h << "</small></div>\n<div><h3>Remote</h3><div class=\"pad\">\n";
  std::vector<std::string> placed;
  for (const auto& row : kPad)
    for (const PadKey& k : row) {
      if (*k.name && has(k.name)) {
        h << "<button data-k=\"" << k.name << "\">" << k.label << "</button>";
        placed.push_back(k.name);
      } else {
        h << "<span></span>";
      }
    }
  h << "\n</div><h3>More</h3><div class=\"pad more\">";
  for (TvKeyCode k : keys)
    if (std::find(placed.begin(), placed.end(), ShortName(k)) == placed.end())
      h << "<button data-k=\"" << ShortName(k) << "\">" << ShortName(k) << "</button>";
  h << "</div>\n<h3>Front panel</h3><div class=\"panel\">\n";
  for (const PanelButton& b : kPanel) h << "<button data-f=\"" << b.name << "\">" << b.name << "</button>";
  h << "</div></div>\n<script>\n"
       "const T = '" << token << "';\nconst KEYS = {";
  for (const auto& k : kKeyboard) h << "'" << k[0] << "': '" << k[1] << "', ";
  for (int d = 1; d <= 9; d++) h << "'" << d << "': 'NUM" << d << "', ";
  h << "};\n"
       "let frames = 0, loading = false;\n"
       "const img = document.getElementById('screen');\n"
       "img.onload = () => { loading = false; document.getElementById('frames').textContent = ++frames; };\n"
       "img.onerror = () => { loading = false; };\n"
       "setInterval(() => { if (loading) return; loading = true;\n"
       "  img.src = '/screen.png?t=' + T + '&n=' + (frames % 1000000); }, 200);\n"
       "async function title() {\n"
       "  try { const r = await fetch('/state?t=' + T); if (r.ok) document.getElementById('title').textContent = await r.text(); }\n"
       "  catch (e) {}\n}\n"
       "setInterval(title, 1000);\n"
       "async function press(kind, name) {\n"
       "  const s = document.getElementById('status');\n"
       "  for (const b of document.querySelectorAll('button')) b.classList.toggle('hit', (b.dataset.k || b.dataset.f) === name);\n"
       "  try { const r = await fetch('/key?t=' + T + '&' + kind + '=' + name, {method: 'POST'});\n"
       "    s.textContent = name + ': ' + (r.ok ? 'ok' : r.status); } catch (e) { s.textContent = name + ': failed'; }\n"
       "  title();\n}\n"
       "for (const b of document.querySelectorAll('button'))\n"
       "  b.onclick = () => press(b.dataset.k ? 'k' : 'f', b.dataset.k || b.dataset.f);\n"
       "document.addEventListener('keydown', (e) => {\n"
       "  if (e.ctrlKey || e.altKey || e.metaKey) return;\n"
       "  const name = KEYS[e.key];\n"
       "  if (!name) return;\n"
       "  e.preventDefault();\n"
       "  press('k', name);\n"
       "});\n</script></body></html>\n";
  return h.str();
}

// The screen as a PNG, the picture under the OSD, through the snapshot
// tools' writer (it writes a file: one in our own folder, read back).
bool Screen(const std::string& folder, std::string* png) {
  KeluOsdState state;
  if (!KeluOsdReadState(&state)) return false;
  KeluOsdImage image;
  KeluScreenRender(state, &image);
  std::string path = folder + "/screen.png", error;
  if (!KeluOsdWritePng(image, path, &error)) {
    fprintf(stderr, "tvpage: %.200s\n", error.c_str());
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  *png = bytes.str();
  return !png->empty();
}

// The screen the box is on, from the interface's state dump: uisnap (beside
// this program) asks for one after each key, one at a time, into our folder.
std::atomic<bool> gAsking{false}, gAskAgain{false};
std::atomic<int64_t> gLastAsk{0};
constexpr int64_t kStateRenewMs = 2000;

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string Sibling(const char* name) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  self[n] = '\0';
  std::string exe(self);
  return exe.substr(0, exe.rfind('/') + 1) + name;
}

void AskForState(const std::string& folder) {
  gLastAsk = NowMs();
  if (gAsking.exchange(true)) {
    gAskAgain = true;
    return;
  }
  std::thread([folder] {
    do {
      gAskAgain = false;
      std::string program = Sibling("uisnap"), name = folder + "/state";
      char* argv[] = {program.data(), const_cast<char*>("--osd"), name.data(), nullptr};
      pid_t pid = -1;
      posix_spawn_file_actions_t quiet;
      posix_spawn_file_actions_init(&quiet);
      posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
      if (posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv, environ) == 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
      posix_spawn_file_actions_destroy(&quiet);
    } while (gAskAgain && !gStop);
    gAsking = false;
  }).detach();
}

// The title of the screen in the last dump, or "unknown".
std::string ScreenName(const std::string& folder) {
  std::ifstream in(folder + "/state.vxstate");
  std::ostringstream dump;
  dump << in.rdbuf();
  return tvpage::ScreenName(dump.str());
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Service Unavailable";
  }
}

void Reply(int fd, int status, const std::string& type, const std::string& body) {
  std::ostringstream h;
  h << "HTTP/1.1 " << status << ' ' << Reason(status) << "\r\nContent-Type: " << type
    << "\r\nContent-Length: " << body.size() << "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  std::string out = h.str() + body;
  for (size_t at = 0; at < out.size();) {
    ssize_t n = send(fd, out.data() + at, out.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

// The time a whole request head may take ("TVPAGE_HEAD_MS", 2000 by
// default): a client trickling a byte at a time gets no longer.
int64_t HeadMs() {
  static const int64_t ms = [] {
    const char* text = getenv("TVPAGE_HEAD_MS");
    char* end = nullptr;
    long long v = text ? strtoll(text, &end, 10) : 0;
    return text && *text && !*end && v > 0 && v <= 3600000 ? static_cast<int64_t>(v) : 2000;
  }();
  return ms;
}

// Connections still sending their heads, oldest first: when every slot is
// taken, the oldest of them makes room for a new one, so slow clients
// cannot lock good ones out.
std::mutex gHeadLock;
std::vector<int> gReadingHead;

void StartHead(int fd) {
  std::lock_guard<std::mutex> hold(gHeadLock);
  gReadingHead.push_back(fd);
}

void EndHead(int fd) {
  std::lock_guard<std::mutex> hold(gHeadLock);
  for (size_t i = 0; i < gReadingHead.size(); i++)
    if (gReadingHead[i] == fd) gReadingHead.erase(gReadingHead.begin() + static_cast<std::ptrdiff_t>(i));
}

// Ends the wait of the oldest connection still sending its head; false
// when none is.
bool DropSlowestHead() {
  std::lock_guard<std::mutex> hold(gHeadLock);
  if (gReadingHead.empty()) return false;
  // Its thread's poll wakes on the shut socket; the thread closes it.
  shutdown(gReadingHead.front(), SHUT_RDWR);
  gReadingHead.erase(gReadingHead.begin());
  return true;
}

// The head up to its blank line, bounded in size and in time as a whole.
bool ReadHead(int fd, std::string* head) {
  const int64_t deadline = NowMs() + HeadMs();
  char buf[1024];
  while (head->find("\r\n\r\n") == std::string::npos) {
    if (head->size() >= kMaxHead) return false;
    int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    head->append(buf, static_cast<size_t>(n));
  }
  return true;
}

struct Server {
  std::string token, device, folder;
  int port = 0;
  bool verbose = false;

  // The connection was put among those sending their heads when accepted.
  void Serve(int fd) const {
    std::string head;
    bool whole = ReadHead(fd, &head);
    EndHead(fd);
    if (!whole) {
      Reply(fd, 400, "text/plain", "bad request\n");
      return;
    }
    tvpage::Request req;
    int status = tvpage::Check(head, token, port, &req);
    std::string type = "text/plain", body;
    if (status == 200) {
      switch (tvpage::RouteOf(req.path)) {
        case tvpage::Route::kPage:
          type = "text/html; charset=utf-8";
          body = Page(token);
          AskForState(folder);
          break;
        case tvpage::Route::kScreen:
          if (std::lock_guard<std::mutex> hold(gDeviceLock); Screen(folder, &body)) {
            type = "image/png";
          } else {
            status = 503;
            body = "no OSD device under the box root\n";
          }
          break;
        case tvpage::Route::kKey: {
          auto k = req.query.find("k"), f = req.query.find("f");
          if ((k == req.query.end()) == (f == req.query.end())) {
            status = 400;
          } else {
            std::lock_guard<std::mutex> hold(gDeviceLock);
            status = k != req.query.end() ? SendRemote(device, k->second) : SendPanel(device, f->second);
            if (status == 200) AskForState(folder);
            if (status == 503) body = "the front panel does not answer\n";
            if (verbose || status != 200)
              fprintf(stderr, "tvpage: key %s: %d\n", (k != req.query.end() ? k : f)->second.c_str(), status);
          }
          break;
        }
        case tvpage::Route::kState:
          type = "text/plain; charset=utf-8";
          body = ScreenName(folder);
          // A screen may change well after the key that led to it (its
          // dump taken then shows the one before): the page's asks renew
          // the dump every so often.
          if (NowMs() - gLastAsk.load() >= kStateRenewMs) AskForState(folder);
          break;
        case tvpage::Route::kNone: status = 404; break;
      }
    }
    if (body.empty() || status != 200) body = body.empty() ? std::string(Reason(status)) + "\n" : body;
    if (verbose) fprintf(stderr, "tvpage: %.8s %.64s %d\n", req.method.c_str(), req.path.c_str(), status);
    Reply(fd, status, type, body);
  }
};

bool MakeToken(std::string* token) {
  uint8_t bytes[16];
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
  close(fd);
  *token = Hex(std::vector<uint8_t>(bytes, bytes + sizeof bytes));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // The connections' threads may outlive main's frame: never destroyed.
  Server& server = *new Server;
  server.device = getenv("REMOTE_DEVICE") && *getenv("REMOTE_DEVICE") ? getenv("REMOTE_DEVICE") : kFrontPanelDevice;
  int wantPort = 0;
  int opt;
  while ((opt = getopt(argc, argv, "p:d:vh")) != -1) {
    switch (opt) {
      case 'p': wantPort = atoi(optarg); break;
      case 'd': server.device = optarg; break;
      case 'v': server.verbose = true; break;
      default:
        fprintf(stderr, "usage: tvpage [-p port] [-d device] [-v]\n");
        return opt == 'h' ? 0 : 2;
    }
  }
  if (optind != argc || wantPort < 0 || wantPort > 65535) {
    fprintf(stderr, "usage: tvpage [-p port] [-d device] [-v]\n");
    return 2;
  }
  if (!MakeToken(&server.token)) {
    fprintf(stderr, "tvpage: no random token\n");
    return 1;
  }
  const char* tmp = getenv("TMPDIR") && *getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
  std::string folder = std::string(tmp) + "/tvpage-XXXXXX";
  if (!mkdtemp(folder.data())) {
    fprintf(stderr, "tvpage: no folder under %s\n", tmp);
    return 1;
  }
  server.folder = folder;

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(wantPort));
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    fprintf(stderr, "tvpage: cannot listen on 127.0.0.1:%d: %s\n", wantPort, strerror(errno));
    rmdir(folder.c_str());
    return 1;
  }
  server.port = ntohs(addr.sin_port);

  struct sigaction sa {};
  sa.sa_handler = OnStop;  // no SA_RESTART: accept returns on the signal
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  printf("tvpage: http://127.0.0.1:%d/?t=%s\n", server.port, server.token.c_str());
  fflush(stdout);
  while (!gStop) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      fprintf(stderr, "tvpage: accept: %s\n", strerror(errno));
      break;
    }
    // Full: the slowest head waiting makes room; the new one goes only
    // when every slot is serving.
    if (gClients.load() >= kMaxClients && !DropSlowestHead()) {
      close(fd);
      continue;
    }
    // A client that stops reading holds its thread for two seconds at most.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    gClients++;
    // Listed before its thread runs: the next accept may need it to make
    // room while the thread is still to start (a busy machine).
    StartHead(fd);
    // The stop signals go to this thread only, so that accept returns.
    sigset_t stops, old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &old);
    std::thread([s = &server, fd] {
      s->Serve(fd);
      close(fd);
      gClients--;
    }).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  close(listener);
  // Threads still serving are ended with the process, not waited for.
  gDeviceLock.lock();
  for (const char* file : {"/screen.png", "/state.vxstate", "/state.png", "/state.draws"})
    unlink((folder + file).c_str());
  rmdir(folder.c_str());
  fflush(nullptr);
  _exit(0);
}
