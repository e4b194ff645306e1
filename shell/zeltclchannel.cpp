// The memory and pool channel drivers.
#include "shell/zeltclchannel.h"

#include <cerrno>
#include <cstring>

#include "runtime/mempool.h"
#include "shell/kelush.h"

namespace {

// Serves Tcl channel calls from memory. Tcl calls the free functions here with the object as
// client data, and they forward to its virtual methods, so one driver table fits both the growable
// buffer and the pool. The buffer keeps position <= capacity, while the position may lie past the
// data until the next write fills the gap. Object and channel end together, whichever is closed or
// deleted first, and fDestroyingM stops the one from ending the other twice.
ZelTclChannel* Of(ClientData data) { return static_cast<ZelTclChannel*>(data); }

int CloseProc(ClientData data, Tcl_Interp*) { return Of(data)->Close(); }
int InputProc(ClientData data, char* buffer, int count, int* error) {
  return Of(data)->Input(buffer, count, error);
}
int OutputProc(ClientData data, const char* bytes, int count, int* error) {
  return Of(data)->Output(bytes, count, error);
}
int SeekProc(ClientData data, long offset, int mode, int* error) {
  return static_cast<int>(Of(data)->Seek(offset, mode, error));
}
// Tcl prefers this entry to SeekProc when both are set. Its 64-bit result can carry a pool's
// positions, which are addresses.
Tcl_WideInt WideSeekProc(ClientData data, Tcl_WideInt offset, int mode, int* error) {
  return Of(data)->Seek(offset, mode, error);
}
void WatchProc(ClientData data, int mask) { Of(data)->Watch(mask); }
int GetHandleProc(ClientData data, int, ClientData* handle) {
  *handle = data;
  return TCL_OK;
}

}  // namespace

// The driver table is a member because Tcl keeps a pointer to it, and its typeName points into
// this object. Zeroing typeM first leaves the operations not set below null, which Tcl takes as
// not provided. SetName must come before Tcl_CreateChannel, which is given the name.
ZelTclChannel::ZelTclChannel(const char* prefix, Tcl_Interp* interp) : typeM{}, pInterpM(interp) {
  SetName(prefix);
  snprintf(aTypeNameM, sizeof aTypeNameM, "%.8s", prefix);
  typeM.typeName = aTypeNameM;
  typeM.version = TCL_CHANNEL_VERSION_5;
  typeM.closeProc = CloseProc;
  typeM.inputProc = InputProc;
  typeM.outputProc = OutputProc;
  typeM.seekProc = SeekProc;
  typeM.watchProc = WatchProc;
  typeM.getHandleProc = GetHandleProc;
  typeM.wideSeekProc = WideSeekProc;
  pChannelM = Tcl_CreateChannel(&typeM, Name(), this, TCL_READABLE | TCL_WRITABLE);
  Tcl_RegisterChannel(interp, pChannelM);
  // Bytes pass unchanged, with no newline or encoding conversion.
  Tcl_SetChannelOption(interp, pChannelM, "-translation", "binary");
}

ZelTclChannel::~ZelTclChannel() {
  if (pChannelM && !fDestroyingM) {
    // Set before unregistering, which can call Close on this same object; Close then returns at
    // once instead of deleting it again.
    fDestroyingM = 1;
    Tcl_Channel channel = pChannelM;
    pChannelM = nullptr;
    Tcl_UnregisterChannel(pInterpM, channel);
  }
  TclPoolFree(pBufferM);
}

int ZelTclChannel::Close() {
  // Our own destructor is closing the channel: the object is going anyway.
  if (fDestroyingM) return 0;
  fDestroyingM = 1;
  // With this null and the flag set, the destructor does not unregister a channel Tcl is already
  // closing.
  pChannelM = nullptr;
  delete this;  // leaves its table on the way
  return 0;
}

int ZelTclChannel::Input(char* buffer, int count, int*) {
  if (!pBufferM) return 0;
  // A seek may have left the position past the data; that reads as 0 bytes, which Tcl takes as end
  // of file.
  int n = nPositionM < nDataLengthM ? nDataLengthM - nPositionM : 0;
  if (count < n) n = count;
  memcpy(buffer, pBufferM + nPositionM, static_cast<size_t>(n));
  nPositionM += n;
  return n;
}

int ZelTclChannel::Output(const char* bytes, int count, int* error) {
  // Summed in 64 bits, since position plus count can exceed an int.
  int64_t end = int64_t{nPositionM} + count;
  if (end > nCapacityM) {
    // Rounds up to whole pages, always beyond end: 5000 gives 8192, and an exact 4096 also gives
    // 8192.
    int64_t capacity = (end / 4096 + 1) * 4096;
    char* grown = capacity <= INT32_MAX ? static_cast<char*>(TclPoolAlloc(static_cast<size_t>(capacity))) : nullptr;
    // Failing here leaves the old buffer, its data and the position as they were.
    if (!grown) {
      *error = ENOMEM;
      return -1;
    }
    // Keep the data before the position; a gap a seek left past the data
    // reads as zeros, never as stale memory.
    int kept = nPositionM < nDataLengthM ? nPositionM : nDataLengthM;
    // Data from the position on need not be copied: the write ends past the old capacity and so
    // covers all of it.
    if (kept > 0) memcpy(grown, pBufferM, static_cast<size_t>(kept));
    memset(grown + kept, 0, static_cast<size_t>(capacity - kept));
    TclPoolFree(pBufferM);
    pBufferM = grown;
    nCapacityM = static_cast<int>(capacity);
  } else if (nPositionM > nDataLengthM) {
    memset(pBufferM + nDataLengthM, 0, static_cast<size_t>(nPositionM - nDataLengthM));
  }
  memcpy(pBufferM + nPositionM, bytes, static_cast<size_t>(count));
  nPositionM += count;
  // A write inside the data does not shorten it.
  if (nDataLengthM < nPositionM) nDataLengthM = nPositionM;
  return count;
}

int64_t ZelTclChannel::Seek(int64_t offset, int mode, int* error) {
  int64_t at;
  if (mode == SEEK_SET)
    at = offset;
  else if (mode == SEEK_CUR)
    at = nPositionM + offset;
  else if (mode == SEEK_END)
    at = nDataLengthM + offset;
  else
    return 0;
  // Reaching past the data, up to the capacity, is allowed and does not change the data length.
  if (at < 0 || at > nCapacityM) {
    *error = EINVAL;
    return -1;
  }
  nPositionM = static_cast<int>(at);
  return at;
}

void ZelTclChannel::Watch(int) {}

// --- pools ---

ZelTclPool::ZelTclPool(ZelTclProcPool* maker, Tcl_Interp* interp, ZelMempool* pool, int length, int ownsPool)
    : ZelTclChannel("pool", interp),
      pMakerM(maker),
      pStartM(reinterpret_cast<char*>(pool)),
      pCurrentM(reinterpret_cast<char*>(pool)),
      fOwnsPoolM(ownsPool) {
  // Here the data length is the size of the pool's memory, from which End() is worked out.
  nDataLengthM = length;
}

ZelTclPool::~ZelTclPool() {
  if (fOwnsPoolM) PoolOf()->~ZelMempool();
}

int ZelTclPool::Input(char* buffer, int count, int*) {
  // A count reaching the end is cut to what is left: with 100 bytes left, 150 reads 100.
  int n = pCurrentM + count < End() ? count : static_cast<int>(End() - pCurrentM);
  if (n < 0) n = 0;
  memcpy(buffer, pCurrentM, static_cast<size_t>(n));
  pCurrentM += n;
  return n;
}

int ZelTclPool::Output(const char* bytes, int count, int* error) {
  // All or nothing, and the write must stop short of End(): with 100 bytes left, 99 fit and 100
  // give ERANGE.
  if (!(pCurrentM + count < End())) {
    *error = ERANGE;
    return -1;
  }
  memcpy(pCurrentM, bytes, static_cast<size_t>(count));
  pCurrentM += count;
  return count;
}

// Offsets count from the start, the current place or the end, but the result is an address. End()
// itself is refused, so SEEK_END needs a negative offset.
int64_t ZelTclPool::Seek(int64_t offset, int mode, int* error) {
  int64_t start = reinterpret_cast<intptr_t>(pStartM);
  int64_t at;
  if (mode == SEEK_SET)
    at = start + offset;
  else if (mode == SEEK_CUR)
    at = reinterpret_cast<intptr_t>(pCurrentM) + offset;
  else if (mode == SEEK_END)
    at = reinterpret_cast<intptr_t>(End()) + offset;
  else
    return reinterpret_cast<intptr_t>(pCurrentM);
  if (at < start || at >= reinterpret_cast<intptr_t>(End())) {
    *error = EINVAL;
    return -1;
  }
  pCurrentM = reinterpret_cast<char*>(at);
  return at;
}
