#pragma once
// Stream sockets: connecting to a local (Unix-domain) or TCP peer, listening
// and accepting, and whole-buffer sends and receives that answer status
// codes (errZelSystemCall, errZelShortReceive) and never assert.
//
// No locks: one thread uses a socket at a time. A descriptor made before a
// thread forks is shared with the child; closing it in one process leaves
// the other's open.
#include <sys/uio.h>

#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ZelMempool;
class ZelTime;

class ZelSocket : public ZelCore {
 public:
  // The first live server socket of the name in the temporary directory, or
  // the path itself for a name beginning with "/". Lingers 5 s on close.
  // Every Connect: on success *out holds the new socket (made in pool);
  // any failure, bad arguments included, is errZelSystemCall.
  static ZelStatus ConnectUnix(ZelMempool* pool, const char* name, ref<ZelSocket>* out);
  // host is a dotted IPv4 address or a name of the box's own host table
  // (zelnetconfig.h); nothing else is resolved and an unknown name fails at
  // once. With a time-out the connect gives up when it ends.
  static ZelStatus ConnectTcp(ZelMempool* pool, const char* host, int32_t port,
                              const ZelTime* timeout, ref<ZelSocket>* out);
  // ConnectTcp without a time-out.
  static ZelStatus Connect(ZelMempool* pool, const char* host, int32_t port, ref<ZelSocket>* out);

  // Closes the descriptor.
  ~ZelSocket() override;

  // Borrowed: the socket keeps owning it (-1 after Close).
  int32_t GetFd() const { return nFdM; }
  // All n bytes: errZelShortReceive when the peer closed first.
  ZelStatus Recv(void* buffer, int32_t n);
  // At most *length bytes, the count in *length; an error or a closed peer
  // is errZelSystemCall.
  ZelStatus RecvSome(void* buffer, int32_t* length);
  // The whole buffer (a send cut short by a signal is carried on).
  ZelStatus Send(const void* buffer, int32_t n);
  // The buffers in one gathered stream, no address and no control data.
  ZelStatus SendVector(const struct iovec* vector, int32_t count);
  // Closes the descriptor now (again: nothing); later calls fail.
  void Close();

 private:
  friend class ZelServer;
  // REQUIRES: made by operator new (size, pool); takes over fd.
  explicit ZelSocket(int32_t fd);

  int32_t nFdM;
  int32_t nSpareM;  // starts at 0; nothing in the runtime uses it
};

class ZelServer : public ZelCore {
 public:
  // A new server listening on the TCP port, stored in out on success. The
  // address bound is the loopback one unless the caller names another
  // dotted IPv4 address (a setting of its own; "0.0.0.0" for any).
  static ZelStatus CreateTcp(ZelMempool* pool, int32_t port, ref<ZelServer>* out,
                             const char* address = nullptr);
  // A new server on a Unix-domain socket (see ListenUnix).
  static ZelStatus CreateUnix(ZelMempool* pool, const char* name, ref<ZelServer>* out);

  // Backlog 5; the name becomes the decimal port.
  ZelStatus ListenTcp(int32_t port, const char* address = nullptr);
  // The path is the name when it begins with "/", else the temporary
  // directory + "/S_" + name + this program's group id. A name holding "/"
  // elsewhere, or a path too long for a socket address, is refused. An old
  // file at the path is removed first; the name becomes the path.
  ZelStatus ListenUnix(const char* name);
  int32_t GetFd() const { return nFdM; }
  // A new socket for one connection, made in the server's pool.
  // Blocks until a peer connects; errZelSystemCall when accept fails (the
  // pending connection stays queued for EMFILE and the like).
  ZelStatus Accept(ref<ZelSocket>* out);
  // The name: the decimal port, the socket path, or null before listening.
  const char* Name() const { return pNameM; }

  // Removes the socket file of a Unix server, closes the descriptor (a
  // failing close is the assertion ZelServer).
  ~ZelServer() override;

 private:
  // REQUIRES: made by operator new (size, pool).
  ZelServer();
  void SetName(const char* name);

  char* pNameM;
  int32_t nFdM;
};

// 1 when data (or end of file) waits on the socket; a failing poll is the
// assertion IsDataPresent.
int32_t IsDataPresent(ZelSocket* socket);
// SIGIO and SIGURG in the calling process.
void ZelBlockIoSignals();
void ZelUnblockIoSignals();
// 1 when the caller may execute the path.
int32_t ZelIsExecutable(const char* path);
