/*
 * Plays an HTTP service for tests through a separate process that shares nothing with the test but
 * one folder. The test side writes the scenario and package files there and starts the server
 * program. The server answers with its port file and one numbered record per request. It takes one
 * connection at a time: read, record, answer, close, so a record exists before its client sees the
 * answer. Packages are added first; their scenario lines take effect when the caller passes them
 * to SetScenario, and their list carries checksums of the files as they then stand on disk.
 */
#include "testing/servicepeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/kelurun.h"
#include "testing/kelutest.h"

namespace kelutest {
namespace {

// A file that can't be opened reads as empty, so a missing scenario has no lines and a missing
// data file gives an answer with no bytes.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The path of the request line (query included).
std::string PathOf(const std::string& request) {
  // For "GET /a?b=1 HTTP/1.0" the first blank is at 3 and the next at 10, which leaves the 6
  // characters "/a?b=1". Without a version the path ends at the line end.
  size_t blank = request.find(' ');
  if (blank == std::string::npos) return "";
  size_t end = request.find_first_of(" \r\n", blank + 1);
  return request.substr(blank + 1, end == std::string::npos ? std::string::npos : end - blank - 1);
}

// The mode of the scenario line that answers path ("" for none).
std::string ModeOf(const std::string& folder, const std::string& path) {
  // Must pick the same line as Answer does: the first match wins, with "*" matching any path.
  // ReadRequest needs the mode before the body is read, hence this separate lookup.
  std::istringstream scenario(Slurp(folder + "/scenario"));
  std::string line;
  while (std::getline(scenario, line)) {
    std::istringstream words(line);
    std::string linePath, mode;
    words >> linePath >> mode;
    if (linePath == path || linePath == "*") return mode;
  }
  return "";
}

// The request: its header up to the empty line, then a body of its
// Content-Length (none for a "deaf" path). Empty when the client closed
// first.
std::string ReadRequest(int fd, const std::string& folder) {
  std::string request;
  char buffer[65536];
  size_t headerEnd = std::string::npos;
  size_t need = 0;
  for (;;) {
    if (headerEnd == std::string::npos) {
      // The earlier of the two endings wins, so a CR LF pair inside the body can't move the
      // header's end. In "POST /x\n\nab\r\n\r\n" the LF ending is at 7 and the other at 11, so the
      // body starts at 9.
      size_t crlf = request.find("\r\n\r\n"), lf = request.find("\n\n");
      if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) headerEnd = crlf + 4;
      else if (lf != std::string::npos) headerEnd = lf + 2;
      if (headerEnd != std::string::npos && ModeOf(folder, PathOf(request)) == "deaf") return request;
      if (headerEnd != std::string::npos) {
        // A match counts only inside the header, not in the body's text. With a header of 60 bytes
        // and a length of 5, need is 65; without the line it is the header alone.
        size_t at = request.find("Content-Length: ");
        need = headerEnd + (at != std::string::npos && at < headerEnd ? strtoul(request.c_str() + at + 16, nullptr, 10) : 0);
      }
    }
    // Tested before reading again: a client that has sent its whole request keeps the connection
    // open for the answer, and another read would block both sides.
    if (headerEnd != std::string::npos && request.size() >= need) return request;
    ssize_t n = read(fd, buffer, sizeof buffer);
    // The client closed or the read failed: what came so far is returned and recorded, even when
    // it is incomplete.
    if (n <= 0) return request;
    request.append(buffer, static_cast<size_t>(n));
  }
}

// The peer stands outside the box and uses none of its code.
void Send(int fd, const std::string& bytes) {
  // A send may take part of the bytes, so the loop goes on from where it stopped. Other errors
  // than an interruption end it silently, since a client that hangs up early is a normal case
  // here.
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// The bytes, then comment lines until 64 MiB went or the client closed.
void Flood(int fd, const std::string& bytes) {
  Send(fd, bytes);
  std::string lines;
  while (lines.size() < 65536) lines += "# more of the answer than anyone asked for\n";
  // The count starts with the bytes already sent, so header and file are part of the 64 MiB. A
  // failed or partial send is taken as the client having closed.
  for (size_t sent = bytes.size(); sent < (64u << 20); sent += lines.size())
    if (send(fd, lines.data(), lines.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(lines.size())) return;
}

void Drip(int fd, const std::string& bytes) {
  // Without TCP_NODELAY the kernel could gather several bytes into one packet. A file of 20 bytes
  // takes about two seconds.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (char c : bytes) {
    if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) return;
    struct timespec tenth = {0, 100000000};
    nanosleep(&tenth, nullptr);
  }
}

// Acts on the first line that matches and then returns, so later lines for the same path have no
// effect. The caller closes the connection, which is what ends an answer without a Content-Length.
void Answer(int fd, const std::string& folder, const std::string& path) {
  std::istringstream scenario(Slurp(folder + "/scenario"));
  std::string line;
  while (std::getline(scenario, line)) {
    std::istringstream words(line);
    std::string linePath, mode, file;
    words >> linePath >> mode >> file;
    if (linePath != path && linePath != "*") continue;
    // Read at answer time, so a data file changed after the scenario was set is served with its
    // new bytes.
    std::string data = file.empty() ? std::string() : Slurp(file);
    std::string size = std::to_string(data.size());
    if (mode == "ok") Send(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + size + "\r\n\r\n" + data);
    else if (mode == "body") Send(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + data);
    else if (mode == "short") Send(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(data.size() + 1) + "\r\n\r\n" + data);
    else if (mode == "huge") Send(fd, "HTTP/1.0 200 OK\r\nContent-Length: 2000000000\r\n\r\n" + data);
    else if (mode == "long") Send(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(data.size() - 1) + "\r\n\r\n" + data);
    else if (mode == "noterm") Send(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + size + "\r\n");
    else if (mode == "lfonly") Send(fd, "HTTP/1.0 200 OK\nContent-Type: text/plain\n\n" + data);
    else if (mode == "flood") Flood(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + data);
    else if (mode == "drip") {
      Send(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + size + "\r\n\r\n");
      Drip(fd, data);
    } else if (mode == "notfound") Send(fd, "HTTP/1.0 404 Not Found\r\n\r\n");
    else if (mode == "split") {
      // The first write stops between the CR and the LF of the empty line, so a client may see an
      // unfinished header. TCP_NODELAY keeps the second write from waiting for the first to be
      // acknowledged.
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Send(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + size + "\r\n\r");
      Send(fd, "\n" + data);
    } else if (mode == "deaf") {
      // Reads no more: the client's writes wait on a full connection until
      // it gives up and closes (or a minute passes).
      pollfd p = {fd, POLLRDHUP, 0};
      // 600 waits of 100 ms make the minute. POLLRDHUP reports the client's close even while
      // unread body bytes are queued.
      for (int i = 0; i < 600 && poll(&p, 1, 100) == 0; ++i) {
      }
    } else if (mode == "stall") {
      char c;
      // Unlike "deaf" this drains what the client still sends; the read ends when the client
      // closes or the connection fails.
      while (read(fd, &c, 1) > 0) {
      }
    }
    return;  // "close" and the rest: nothing more
  }
  Send(fd, "HTTP/1.0 404 Not Found\r\n\r\n");
}

}  // namespace

void ServicePeerServe(const std::string& folder, int port) {
  signal(SIGPIPE, SIG_IGN);
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The constructor sees this exit only as a port file that never appears.
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0)
    _exit(2);
  // With port 0 the kernel picks one at bind, so the real number has to be asked for.
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  mkdir((folder + "/requests").c_str(), 0700);
  std::string portFile = folder + "/port";
  {
    // Written under another name and renamed once the stream is closed, because the constructor
    // takes any content of the port file as complete.
    std::ofstream out(portFile + ".new");
    out << ntohs(address.sin_port) << "\n";
  }
  rename((portFile + ".new").c_str(), portFile.c_str());
  // Connections are served in turn, so a "stall" or "deaf" client holds up those behind it.
  for (int count = 1;; ++count) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string request = ReadRequest(fd, folder);
    char name[32];
    snprintf(name, sizeof name, "/%03d", count);
    {
      std::ofstream out(folder + "/requests" + name + ".new", std::ios::binary);
      out << request;
    }
    // The rename comes before the answer: a test that has its answer finds the request in
    // Requests(). A client that closed without sending leaves an empty record and gets no answer.
    rename((folder + "/requests" + name + ".new").c_str(), (folder + "/requests" + name).c_str());
    if (!request.empty()) Answer(fd, folder, PathOf(request));
    close(fd);
  }
}

ServicePeer::ServicePeer(const std::string& folder) : folderM(folder) {
  // A scenario already in the folder is kept; an empty one answers 404 to everything.
  if (access((folder + "/scenario").c_str(), F_OK) != 0) WriteFile(folder + "/scenario", "");
  // A port file left by an earlier server would end the wait below at once with the wrong port.
  unlink((folder + "/port").c_str());
  // The peer runs as a program of its own: a fork of a test with threads
  // may hold another thread's allocator lock and hang in its first write.
  std::string program = Program("servicepeer");
  pidM = fork();
  if (pidM == 0) {
    // Has the kernel kill the server when the thread that forked it ends, so a crashed test leaves
    // none behind. The setting survives the exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execl(program.c_str(), "servicepeer", folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (!Eventually([&] { return !ReadFile(folder + "/port").empty(); })) abort();
  portM = atoi(ReadFile(folder + "/port").c_str());
}

ServicePeer::~ServicePeer() {
  if (pidM > 0) {
    kill(pidM, SIGKILL);
    // Reaps the child, so it is gone and not a zombie when the destructor returns.
    waitpid(pidM, nullptr, 0);
  }
}

void ServicePeer::SetScenario(const std::string& lines) {
  // The rename swaps the file in one step, so the server reads either the old scenario or the new
  // one, never half of it.
  WriteFile(folderM + "/scenario.new", lines);
  rename((folderM + "/scenario.new").c_str(), (folderM + "/scenario").c_str());
}

std::vector<std::string> ServicePeer::Requests() const {
  std::vector<std::string> out;
  for (int count = 1;; ++count) {
    char name[32];
    snprintf(name, sizeof name, "/requests/%03d", count);
    // Stops at the first number without a file. Records still being written end in ".new" and are
    // not seen.
    if (access((folderM + name).c_str(), F_OK) != 0) return out;
    out.push_back(Slurp(folderM + name));
  }
}

}  // namespace kelutest

namespace kelutest {
namespace {

std::string BuildTool(const std::string& name) {
  // Takes the tool's path below the build folder as given, without Program's search; an unset
  // variable fails the test.
  const char* build = getenv("KELU_BUILD_DIR");
  EXPECT_NE(build, nullptr);
  return std::string(build ? build : ".") + "/" + name;
}

const std::string kFixtureKey = std::string(KELU_SECURITY_FIXTURES) + "/policykey.private";

std::string Checksum(const std::string& path) {
  // The tool and the file go in as $0 and $1, not as script text, so blanks or quotes in a path do
  // no harm. The tool reads the file from its standard input.
  Outcome o = RunProgram("/bin/sh", {"sh", "-c", "exec \"$0\" < \"$1\"", BuildTool("boxbin/sha"), path});
  EXPECT_EQ(o.status, 0) << o.err;
  while (!o.out.empty() && o.out.back() == '\n') o.out.pop_back();
  return o.out;
}

}  // namespace

void ServicePeer::AddPackage(const std::string& name, const std::string& bytes, PackageFault fault) {
  std::string path = folderM + "/pkg/" + name;
  mkdir((folderM + "/pkg").c_str(), 0700);
  WriteFile(path, bytes);
  packagesM.push_back(name);
  // Leaves before the ".sig" name is added, so neither the scenario lines nor the list mention
  // one.
  if (fault == kUnsigned) return;
  Outcome o = RunProgram(BuildTool("security/secsign"), {"secsign", "sign", kFixtureKey, path, path + ".sig"});
  EXPECT_EQ(o.status, 0) << o.err;
  packagesM.push_back(name + ".sig");
  if (fault == kChanged) {
    std::string changed = bytes;
    // Flips one bit of the middle byte and keeps the length, so kChanged needs bytes that are not
    // empty. PackageList takes its checksum later, from the changed file: the checksum fits and
    // the signature does not.
    changed[changed.size() / 2] ^= 0x01;
    WriteFile(path, changed);
  }
}

std::string ServicePeer::PackageLines() const {
  std::string lines;
  // Answer splits these lines at blanks, so the folder and the package names must contain none.
  for (const std::string& name : packagesM) lines += "/pkg/" + name + " ok " + folderM + "/pkg/" + name + "\n";
  return lines;
}

std::string ServicePeer::PackageList() const {
  std::string list;
  for (const std::string& name : packagesM) {
    if (!list.empty()) list += "|";
    list += "http://127.0.0.1:" + std::to_string(portM) + "/pkg/" + name + "?chksum=" +
            Checksum(folderM + "/pkg/" + name);
  }
  return list;
}

void ServicePeer::InstallServiceKey(const std::string& root) {
  std::string path = root + "/tvlib/misc/service-v3-s.pub";
  Outcome mk = RunProgram("/bin/mkdir", {"mkdir", "-p", root + "/tvlib/misc"});
  EXPECT_EQ(mk.status, 0);
  // The public half comes from the same private key that signs in AddPackage, so the two can't
  // drift apart.
  Outcome o = RunProgram(BuildTool("security/secsign"), {"secsign", "public", kFixtureKey, path});
  EXPECT_EQ(o.status, 0) << o.err;
}

}  // namespace kelutest
