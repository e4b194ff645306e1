// The page server's request checks: what a request line and its headers must
// hold before tvpage serves anything; and the name of the screen the box is
// on, read from the interface's state dump. Kept apart so they are tested
// alone.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace tvpage {

enum class Route { kPage, kScreen, kKey, kState, kNone };

struct Request {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  std::string host;
  int hostCount = 0;
};

// The fixed set of paths; nothing is served from the file system.
inline Route RouteOf(const std::string& path) {
  if (path == "/") return Route::kPage;
  if (path == "/screen.png") return Route::kScreen;
  if (path == "/key") return Route::kKey;
  if (path == "/state") return Route::kState;
  return Route::kNone;
}

inline bool QueryWord(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// The request head up to its blank line; false when it is no HTTP/1.x
// request or its query holds anything but plain words (no decoding: the
// token is hex and key names are letters and digits).
inline bool ParseRequest(const std::string& head, Request* out) {
  *out = Request();
  size_t eol = head.find("\r\n");
  if (eol == std::string::npos) return false;
  std::string line = head.substr(0, eol);
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string::npos || line.find(' ', sp2 + 1) != std::string::npos) return false;
  out->method = line.substr(0, sp1);
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string version = line.substr(sp2 + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  if (target.empty() || target[0] != '/') return false;
  size_t q = target.find('?');
  out->path = target.substr(0, q);
  if (q != std::string::npos) {
    std::string rest = target.substr(q + 1);
    size_t at = 0;
    while (at <= rest.size()) {
      size_t amp = rest.find('&', at);
      std::string pair = rest.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
      size_t eq = pair.find('=');
      if (eq == std::string::npos) return false;
      std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
      if (!QueryWord(key) || !QueryWord(value) || out->query.count(key)) return false;
      out->query[key] = value;
      if (amp == std::string::npos) break;
      at = amp + 1;
    }
  }
  size_t at = eol + 2;
  while (at < head.size()) {
    size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    std::string header = head.substr(at, end - at);
    at = end + 2;
    if (header.empty()) break;
    size_t colon = header.find(':');
    if (colon == std::string::npos) return false;
    std::string name = header.substr(0, colon);
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (name != "host") continue;
    std::string value = header.substr(colon + 1);
    size_t b = value.find_first_not_of(" \t"), e = value.find_last_not_of(" \t");
    out->host = b == std::string::npos ? "" : value.substr(b, e - b + 1);
    out->hostCount++;
  }
  return true;
}

// Every byte is looked at whatever the first difference: the time taken
// tells nothing about how much of the token was right.
inline bool TokenMatches(const std::string& given, const std::string& token) {
  unsigned diff = given.size() == token.size() ? 0u : 1u;
  for (size_t i = 0; i < token.size(); i++)
    diff |= static_cast<unsigned char>(token[i]) ^ static_cast<unsigned char>(i < given.size() ? given[i] : 0);
  return diff == 0 && !token.empty();
}

// A page from another site that a name resolves to 127.0.0.1 still sends
// its own name: only the loopback names, on our port, are ours.
inline bool LoopbackHost(const std::string& host, int port) {
  std::string name = host, portText;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string::npos) return false;
    name = host.substr(0, close + 1);
    std::string rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      portText = rest.substr(1);
      if (portText.empty()) return false;
    }
  } else {
    size_t colon = host.find(':');
    if (colon != std::string::npos) {
      name = host.substr(0, colon);
      portText = host.substr(colon + 1);
      if (portText.empty()) return false;
    }
  }
  for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (name != "127.0.0.1" && name != "localhost" && name != "[::1]") return false;
  if (portText.empty()) return true;
  if (portText.size() > 5) return false;
  for (char c : portText)
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  return std::stoi(portText) == port;
}

// The status a request earns: 400 when it does not parse, 403 without the
// token or with a foreign Host, 405 for any method but GET (POST for a key),
// 404 for a path outside the set, 200 otherwise.
inline int Check(const std::string& head, const std::string& token, int port, Request* req) {
  if (!ParseRequest(head, req)) return 400;
  auto t = req->query.find("t");
  if (req->hostCount != 1 || !LoopbackHost(req->host, port) || t == req->query.end() ||
      !TokenMatches(t->second, token))
    return 403;
  Route r = RouteOf(req->path);
  if (r == Route::kNone) return 404;
  if (r == Route::kKey ? req->method != "POST" : req->method != "GET") return 405;
  return 200;
}

// The screens that draw no title of their own, by context id: a viewer
// knows them by these names.
inline const char* UntitledScreenName(int id) {
  switch (id) {
    case 6: return "Live TV";
    case 50: return "Screensaver";
    case 109: return "Standby";
    case 121: return "Playing a recording";
    default: return nullptr;
  }
}

// The screen a state dump shows, by the name a viewer reads on it: its title
// ("Now Playing", "Confirm Recording"); for live TV and a recording playing,
// the screen's name and what it shows ("Live TV: KFOR, Morning News");
// "unknown" for no dump. At most 200 bytes.
inline std::string ScreenName(const std::string& dump) {
  std::istringstream in(dump);
  std::string kind, text, program, callSign;
  int id = -1;
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    const bool top = at == 4;
    line.erase(0, at);
    auto value = [&line](const char* name) -> std::string {
      std::string head = std::string(name) + " {";
      if (line.rfind(head, 0) != 0 || line.back() != '}') return "";
      std::string v = line.substr(head.size(), line.size() - head.size() - 1);
      return v == "(null)" ? "" : v;
    };
    if (kind.empty() && line.size() > 2 && line.compare(line.size() - 2, 2, " {") == 0) {
      kind = line.substr(0, line.size() - 2);
      continue;
    }
    if (top && id < 0 && !value("id").empty()) id = atoi(value("id").c_str());
    if (top && program.empty()) program = value("title");
    if (top && callSign.empty()) callSign = value("callSign");
    if (text.empty()) text = value("pTextM");
  }
  if (kind.empty()) return "unknown";
  std::string name;
  if (const char* untitled = kind == "context" ? UntitledScreenName(id) : nullptr) {
    name = untitled;
    std::string what = callSign.empty() ? program : program.empty() ? callSign : callSign + ", " + program;
    if (!what.empty()) name += ": " + what;
  } else if (!text.empty()) {
    name = text;
  } else {
    name = kind == "dialog" ? "a dialog" : "a screen without a title";
  }
  return name.size() > 200 ? name.substr(0, 200) : name;
}

}  // namespace tvpage
