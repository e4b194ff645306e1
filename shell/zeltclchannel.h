#pragma once
// Tcl channels over memory: a growable buffer (ZelTclChannel) or the raw
// memory of a memory pool (ZelTclPool, whose positions are addresses). The
// channel's name is the object's handle, so read, puts, seek, tell and close
// work on it; closing the channel deletes the object.
#include <tcl.h>

#include <cstdint>

#include "shell/zeltclinterp.h"

class ZelMempool;
class ZelTclProcPool;

class ZelTclChannel : public ZelTclObject {
 public:
  // Names the object from the prefix, makes and registers a readable and
  // writable binary channel of that name. The caller enters it in a table.
  ZelTclChannel(const char* prefix, Tcl_Interp* interp);
  // Unregisters the channel when the script has not closed it.
  ~ZelTclChannel() override;

  // The driver's operations: a count (or position), or -1 with *error set.
  virtual int Close();
  virtual int Input(char* buffer, int count, int* error);
  virtual int Output(const char* bytes, int count, int* error);
  virtual int64_t Seek(int64_t offset, int mode, int* error);
  virtual void Watch(int mask);

  Tcl_Channel Channel() const { return pChannelM; }
  int DataLength() const { return nDataLengthM; }
  int Capacity() const { return nCapacityM; }
  int Position() const { return nPositionM; }

  Tcl_Channel pChannelM = nullptr;
  int nDataLengthM = 0;
  Tcl_ChannelType typeM;
  int nCapacityM = 0;
  int nPositionM = 0;
  char* pBufferM = nullptr;

 private:
  Tcl_Interp* pInterpM;
  int fDestroyingM = 0;
  char aTypeNameM[9];
};

class ZelTclPool : public ZelTclChannel {
 public:
  // A channel over [pool, pool + length); with ownsPool the pool object is
  // deleted (detached, its file removed when last) with the channel.
  ZelTclPool(ZelTclProcPool* maker, Tcl_Interp* interp, ZelMempool* pool, int length, int ownsPool);
  ~ZelTclPool() override;

  int Input(char* buffer, int count, int* error) override;
  int Output(const char* bytes, int count, int* error) override;
  int64_t Seek(int64_t offset, int mode, int* error) override;

  ZelMempool* PoolOf() const { return reinterpret_cast<ZelMempool*>(pStartM); }
  char* Start() const { return pStartM; }

  ZelTclProcPool* pMakerM;
  char* pStartM;
  char* pCurrentM;
  int fOwnsPoolM;

 private:
  char* End() const { return pStartM + nDataLengthM; }
};
