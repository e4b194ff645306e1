#pragma once
// FsStream: streams of fixed-size records in the media region. Opening
// goes through the bandwidth table; record I/O runs in any thread.
#include <cstdint>

#include "mfs/fsbandwidth.h"
#include "mfs/fsphysdisk.h"  // FsIovec
#include "runtime/zelstatus.h"

class FsStream {
 public:
  static ZelStatus Create(TmTransaction* trans, uint32_t sRec, uint32_t* cRec, uint32_t* fsid);
  static ZelStatus Play(TmTransaction* trans, uint32_t fsid, uint32_t sRecMax, uint32_t tag);
  static ZelStatus Record(TmTransaction* trans, uint32_t fsid, uint32_t sRecMax, uint32_t tag);
  static ZelStatus Stop(uint32_t fsid);
  static ZelStatus Read(uint32_t fsid, uint32_t iRec, void* buffer, uint32_t length);
  static ZelStatus Write(uint32_t fsid, uint32_t iRec, const void* buffer, uint32_t length);
  static ZelStatus ReadRecords(uint32_t fsid, uint32_t iRec, uint32_t* cRec, const FsIovec* v,
                               int32_t n);
  static ZelStatus WriteRecords(uint32_t fsid, uint32_t iRec, uint32_t* cRec, const FsIovec* v,
                                int32_t n);
  static ZelStatus ReadContiguous(uint32_t fsid, uint32_t iRec, uint32_t* cRec, void* buffer,
                                  uint32_t bytesPerRec);
  static ZelStatus WriteContiguous(uint32_t fsid, uint32_t iRec, uint32_t* cRec,
                                   const void* buffer, uint32_t bytesPerRec);
  static ZelStatus ReadRecordV(uint32_t fsid, uint32_t iRec, const FsIovec* v, int32_t n);
  static ZelStatus WriteRecordV(uint32_t fsid, uint32_t iRec, const FsIovec* v, int32_t n);
  static ZelStatus GetCRecAllocated(uint32_t fsid, int32_t* cRec);
  static ZelStatus GetCRecRecorded(uint32_t fsid, int32_t* cRec);
  static ZelStatus SetCRecRecorded(uint32_t fsid, uint32_t cRec);
  static ZelStatus GetSRec(uint32_t fsid, uint32_t iRec, int32_t* sRec);
  static ZelStatus GetInfo(uint32_t fsid, uint32_t* sRec, uint32_t* cRecAllocated,
                           uint32_t* cRecRecorded);
  // Records allocated × record size / 1024: the space the stream takes.
  static ZelStatus GetSizeKb(uint32_t fsid, uint32_t* kb);
  // Records recorded × record size / 1024: what the stream holds. Read from
  // the open stream wherever it is open, else opened for playing in the
  // current transaction.
  static ZelStatus GetRecordedSizeKb(uint32_t fsid, uint32_t* kb);
  static ZelStatus GetRecordedCount(uint32_t fsid, uint32_t* cRec);
  static bool FIsOpen(uint32_t fsid);
};

class ZelSema;
class ZelThread;

// FsMpStream: the process's worker that opens and stops streams, so the
// opening system transaction belongs to a thread that outlives a request.
// Made in the shared file-system heap: the worker is its own process.
class FsMpStream : public ZelCore {
 public:
  enum Command : int32_t { kPlay = 0, kRecord = 1, kStop = 2, kQuit = 3, kSync = 4 };
  FsMpStream();
  ~FsMpStream() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  static ZelStatus Play(uint32_t fsid, uint32_t sRecMax, uint32_t tag);
  static ZelStatus Record(uint32_t fsid, uint32_t sRecMax, uint32_t tag);
  static ZelStatus Stop(uint32_t fsid);
  static ZelStatus Stop(uint32_t fsid, bool wait);

  // The module's steps: make the worker (init2) and end it (fini1).
  static ZelStatus Start(ZelMempool* unused = nullptr);
  static void Finish();
  static FsMpStream* Instance();

  char aNameM[1];
  ZelSema* pCmdLockM;
  ZelSema* pCmdReadyM;
  ZelSema* pDoneM;
  ZelThread* pThreadM;
  volatile int32_t commandM;
  volatile uint32_t fsidM;
  volatile uint32_t sRecMaxM;
  volatile uint32_t tagM;
  volatile ZelStatus resultM;

 private:
  static ZelStatus Worker(int32_t argument);
  ZelStatus Request(int32_t command, uint32_t fsid, uint32_t sRecMax, uint32_t tag);
};
