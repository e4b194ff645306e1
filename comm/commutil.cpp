/*
 * Helpers for the client's network side: a TCP connect that logs its outcome, percent-escaping and
 * its reverse, splitting a URL into request parts, and masking a parameter's value. They keep no
 * state of their own and return strings as new objects from the caller's pool.
 */
#include "comm/commutil.h"

#include <cstring>
#include <string>

#include "comm/commglobals.h"
#include "runtime/zeltime.h"

namespace {

bool Reserved(unsigned char c) {
  static const char kReserved[] = " !\"#$%&'()*+,/<=>?@[\\]^`";
  return strchr(kReserved, c) != nullptr;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ZelStatus CommUtil::Connect(ZelMempool* pool, const char* host, int32_t port, int32_t seconds,
                            ref<ZelSocket>* out) {
  // Widened before multiplying, since three seconds in nanoseconds already exceed 32 bits.
  ZelTime timeout(static_cast<int64_t>(seconds) * ZelTime::kNsPerSec);
  ZelStatus status = ZelSocket::ConnectTcp(pool, host, port, &timeout, out);
  // Outside a call there are no globals and GetLogger may not be used, so the connection is then
  // made without a log line.
  ref<CommGlobals> globals = CommGlobals::Get();
  if (globals)
    CommGlobals::GetLogger()->Notice("CommUtil: connection to host %s, port %d, err %s\n", host, port,
                                     ZelErrorName(status));
  return status;
}

void CommUtil::EscapeUrl(ref<ZelString>* out, ZelMempool* pool, const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    // Bytes outside printable ASCII are escaped along with the reserved ones: "a b/c" becomes
    // "a%20b%2Fc".
    if (*p >= 0x20 && *p <= 0x7e && !Reserved(*p)) {
      escaped += static_cast<char>(*p);
    } else {
      escaped += '%';
      escaped += kHex[*p >> 4];
      escaped += kHex[*p & 15];
    }
  }
  *out = new (pool) ZelString(escaped.c_str());
}

void CommUtil::UnescapeUrl(ref<ZelString>* out, ZelMempool* pool, const char* text) {
  std::string plain;
  const char* p = text ? text : "";
  while (*p) {
    if (*p != '%') {
      plain += *p++;
      continue;
    }
    // Tested before the hex digits, so "%%41" gives the text "%41" and not "A".
    if (p[1] == '%') {
      plain += '%';
      p += 2;
      continue;
    }
    // An escape cut off by the end of the text is dropped: "100%" gives "100".
    if (!p[1] || !p[2]) break;
    int high = HexValue(p[1]), low = HexValue(p[2]);
    // Not an escape, so the percent sign stays and reading resumes at the character after it.
    if (high < 0 || low < 0) {
      plain += *p++;
      continue;
    }
    // "%41" gives 4 * 16 + 1 = 65, "A". "%00" gives a NUL byte, which is why the length is passed
    // explicitly below.
    plain += static_cast<char>(high * 16 + low);
    p += 3;
  }
  *out = new (pool) ZelString(plain.c_str(), static_cast<int32_t>(plain.size()));
}

ZelStatus CommUtil::ParseUrl(ZelMempool* pool, const char* url, ref<ZelString>* host, ref<ZelString>* port,
                             ref<ZelString>* path, ref<ZelString>* file) {
  if (!url) return 0xffff;
  // The URL goes into a request line: a control byte (a decoded CR LF
  // above all) would add header lines of the sender's choosing.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p)
    if (*p < 0x20 || *p == 0x7f) return 0xffff;
  const char* slashes = strstr(url, "//");
  if (!slashes) return 0xffff;
  const char* hostStart = slashes + 2;
  const char* pathStart = strchr(hostStart, '/');
  if (!pathStart) return 0xffff;
  // The search stops at the path, so a colon further on is not taken for a port. "box:8080/a"
  // after the slashes gives host "box" and port "8080".
  const char* colon = static_cast<const char*>(memchr(hostStart, ':', static_cast<size_t>(pathStart - hostStart)));
  std::string portText = colon ? std::string(colon + 1, pathStart) : std::string("80");
  std::string hostText(hostStart, colon ? colon : pathStart);
  while (pathStart[1] == '/') ++pathStart;
  std::string pathText(pathStart);
  if (!pathText.empty() && pathText.back() == '|') pathText.pop_back();
  std::string beforeQuery = pathText.substr(0, pathText.find('?'));
  // The name keeps its slash: "/a/b.gz?x=1" gives "/b.gz". The path starts with a slash, so rfind
  // always finds one.
  std::string fileText = beforeQuery.substr(beforeQuery.rfind('/'));
  *host = new (pool) ZelString(hostText.c_str());
  *port = new (pool) ZelString(portText.c_str());
  *path = new (pool) ZelString(pathText.c_str());
  *file = new (pool) ZelString(fileText.c_str());
  return 0;
}

// The result is null when there is nothing to mask, so callers must check it.
void CommUtil::MaskParam(ref<ZelString>* out, ZelMempool* pool, const char* key, const char* text) {
  *out = nullptr;
  if (!key || !*key || !text) return;
  const char* at = strstr(text, key);
  if (!at) return;
  std::string masked(text);
  // Masking starts right after the key, so the key should include its equals sign: "pw=" turns
  // "pw=abc&x=1" into "pw=XXX&x=1".
  for (size_t i = static_cast<size_t>(at - text) + strlen(key); i < masked.size() && masked[i] != '&'; ++i)
    masked[i] = 'X';
  *out = new (pool) ZelString(masked.c_str());
}
