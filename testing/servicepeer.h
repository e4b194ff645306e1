#pragma once
// The service the box calls, played by a small HTTP/1.0 server on
// 127.0.0.1 in a process of its own. It records each request byte for byte
// (the header ends at its empty line, LF or CR LF; a Content-Length body is
// read after it) and answers from a scenario file that it reads again for
// every connection, so a test can change the answers between calls.
//
// Scenario lines: "<path> <mode> [<host file>]", the first line whose path
// equals the request's path (query included) wins, "*" matches any path:
//   ok        200 OK, Content-Length and the file's bytes
//   body      200 OK without Content-Length, the file's bytes, then close
//   short     Content-Length one more than the bytes sent
//   long      Content-Length one less than the bytes sent
//   huge      Content-Length 2000000000, the file's bytes, then close
//   noterm    a status line and a header line without the empty line, close
//   lfonly    200 OK with header lines ending in a bare LF, then the bytes
//   notfound  404 Not Found
//   split     the header in two writes, the second after the first was sent
//   stall     reads the request and sends nothing until the client closes
//   close     reads the request and closes at once
//   deaf      reads the request's header and none of its body, holds the
//             connection until the client closes it (a minute at most)
//   flood     200 OK without Content-Length, the file's bytes, then comment
//             lines ("#...") to 64 MiB in all, or until the client closes
//   drip      200 OK and Content-Length, then the file's bytes one a
//             tenth of a second, then close
// No matching line answers 404.
#include <sys/types.h>

#include <string>
#include <vector>

namespace kelutest {

class ServicePeer {
 public:
  // Starts the server (its folder: scenario "scenario", requests
  // "requests/NNN"); a failure fails the test.
  explicit ServicePeer(const std::string& folder);
  ~ServicePeer();
  ServicePeer(const ServicePeer&) = delete;
  ServicePeer& operator=(const ServicePeer&) = delete;

  int Port() const { return portM; }
  void SetScenario(const std::string& lines);
  // The requests recorded so far, in the order they arrived.
  std::vector<std::string> Requests() const;

  // A download the service hands out as "/pkg/<name>", with "<name>.sig"
  // made by secsign under the fixture key; kChanged alters a byte of the
  // file after signing, kUnsigned gives no ".sig".
  enum PackageFault { kSigned, kChanged, kUnsigned };
  void AddPackage(const std::string& name, const std::string& bytes, PackageFault fault = kSigned);
  // The scenario lines that serve every package added.
  std::string PackageLines() const;
  // The SW_LIST value naming every package and signature, each with its
  // checksum.
  std::string PackageList() const;
  // The fixture key's public record where the box looks for the service's.
  static void InstallServiceKey(const std::string& root);

 private:
  std::string folderM;
  std::vector<std::string> packagesM;
  pid_t pidM = -1;
  int portM = 0;
};

// The server loop of the process: listens on 127.0.0.1 (port 0: any) and
// writes the port to folder/port. Never returns.
[[noreturn]] void ServicePeerServe(const std::string& folder, int port);

}  // namespace kelutest
