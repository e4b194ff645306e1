#pragma once
// The root detectors of the scheduled runs and of the zapper, and the two
// policies that install them in a run.
#include <cstdint>

#include "db/maintenance/dbgcplugins.h"

class DbGc;
class ZelMempool;

class DbGcRDNeverRoot : public DbGcRootDetector {
 public:
  int32_t FIsRoot(uint32_t, DbObject*) override { return 0; }
};

class DbGcRDAlwaysRoot : public DbGcRootDetector {
 public:
  int32_t FIsRoot(uint32_t, DbObject*) override { return 1; }
};

// Root while the object's expiry lies after the run's start.
class DbGcRDExpiring : public DbGcRootDetector {
 public:
  void Prepare() override;
  int32_t FIsRoot(uint32_t modDate, DbObject* object) override;

 protected:
  int32_t nTodayM = 0;
  int32_t nSecondOfDayM = 0;
};

class DbGcRDRecording : public DbGcRDExpiring {
 public:
  int32_t FIsRoot(uint32_t modDate, DbObject* object) override;
};

class DbGcRDCaptureRequest : public DbGcRDExpiring {
 public:
  int32_t FIsRoot(uint32_t modDate, DbObject* object) override;
};

class DbGcRDMessageItem : public DbGcRDExpiring {
 public:
  int32_t FIsRoot(uint32_t modDate, DbObject* object) override;
};

class DbGcRDApgPip : public DbGcRDExpiring {
 public:
  int32_t FIsRoot(uint32_t modDate, DbObject* object) override;
};

class DbGcRDRegistry : public DbGcRootDetector {
 public:
  int32_t FIsRoot(uint32_t modDate, DbObject* object) override;
};

class DbGcRDStationDay : public DbGcRootDetector {
 public:
  void Prepare() override;
  int32_t FIsRoot(uint32_t modDate, DbObject* object) override;

 private:
  int32_t nYesterdayM = 0;
};

// Also stands for DbGcRDSwSystemZap: root while Active holds a value.
class DbGcRDSwSystem : public DbGcRootDetector {
 public:
  int32_t FIsRoot(uint32_t modDate, DbObject* object) override;
};
using DbGcRDSwSystemZap = DbGcRDSwSystem;

class DbGcRDLoopSetForZap : public DbGcRootDetector {
 public:
  int32_t FIsRoot(uint32_t modDate, DbObject* object) override;
};

class DbGcRDDataSetForZap : public DbGcRootDetector {
 public:
  explicit DbGcRDDataSetForZap(int32_t zapType1) : fZapType1M(zapType1) {}
  int32_t FIsRoot(uint32_t modDate, DbObject* object) override;

 private:
  int32_t fZapType1M;
};

class DbGcRDRecordingZap : public DbGcRootDetector {
 public:
  explicit DbGcRDRecordingZap(int32_t zapType2) : fZapType2M(zapType2) {}
  int32_t FIsRoot(uint32_t modDate, DbObject* object) override;

 private:
  int32_t fZapType2M;
};

// The detectors of the scheduled and requested runs (DbGc::Create).
void DbGcInstallDefaultPolicy(ZelMempool* pool, DbGc* run);

class DbGcZapPolicy {
 public:
  // Zap type 1 or 2 wipes whole classes of contents; any other type only
  // makes every object without a detector a root.
  static void ConfigureForZap(ZelMempool* pool, DbGc* run, int32_t zapType);
};
