#pragma once
// What a call brought home, put to work: signed scripts run, and every
// signed loadable download loaded into the database as one "PHONE_DATA"
// directory, in the order the service asked for. A download is used only
// with its "<file>.sig" from the same call, checked under the service key.
#include <cstdint>
#include <string>
#include <vector>

#include "broadcast/avalanchemanager.h"
#include "comm/commlogger.h"
#include "comm/xferrqst.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

class ZelMempool;
struct Tcl_RegExp_;

// One script of the call: run or refused, and why.
class RunmeResults : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  RunmeResults(const char* script, const char* sigStatus, int32_t ran);
  ~RunmeResults() override;

  ref<ZelString> script;
  ref<ZelString> sigStatus;  // "OK", "FAILED", "NOT_FOUND" or "UNCHECKED"
  int32_t ran;
};

// Takes the requests whose local file's base name the Tcl expression
// matches; a pattern that did not compile takes every request.
class PatternFilter : public PostProcFilter {
 public:
  // A bad pattern is logged: "SoftwareLoader: bad regexp: ...".
  PatternFilter(CommLogger* logger, const char* pattern);
  int32_t Match(XferRqst* request) override;

 private:
  Tcl_RegExp_* pRegexpM = nullptr;
};

// Mode 0: the pattern's first occurrence in the local file name ends it.
// Exact mode: the name or its base name begins with the pattern.
class FilenameFilter : public PostProcFilter {
 public:
  FilenameFilter(ZelMempool* pool, const char* pattern, int32_t exact);
  int32_t Match(XferRqst* request) override;

 private:
  std::string patternM;
  int32_t fExactM;
};

// Takes nothing; found is set by a backhaul upload not evaluated, or whose
// evaluation failed.
class BackhaulFilter : public PostProcFilter {
 public:
  int32_t Match(XferRqst* request) override;
  int32_t FFound() const { return fFoundM; }

 private:
  int32_t fFoundM = 0;
};

// The local file name of a file request, or null.
const char* RqstLocalFile(XferRqst* request);

class SoftwareLoader {
 public:
  static constexpr const char* kPublicKey = "/tvlib/misc/service-v3-s.pub";
  static constexpr ZelStatus kNotVerified = 0x1E0012;
  static constexpr ZelStatus kEncrypted = 0x1E000C;

  SoftwareLoader(ZelMempool* pool, CommLogger* logger);
  ~SoftwareLoader();
  SoftwareLoader(const SoftwareLoader&) = delete;
  SoftwareLoader& operator=(const SoftwareLoader&) = delete;

  // Runs every ".runme" of the queue whose ".sig" checks, fills results,
  // records "vrclient_runme" and deletes both files. Always 0.
  static ZelStatus ExecuteRunme(ZelMempool* pool, CommLogger* logger, ZelCoreArray* results,
                                XferRqstQ* postProcQ);

  // The service's DB_LOAD_ORDER: Tcl expressions separated by "|".
  void SetLoadOrder(const char* order);
  // Builds the phone directory from the queue's loadable downloads (they,
  // and the ".sig" files, go back to its end); *count is how many were held.
  ZelStatus Hold(XferRqstQ* postProcQ, int32_t* count);
  // Hands the phone directory to the broadcast manager, which loads it only
  // when every section's signature checked; records "aval_pp" and empties
  // "/var/packages" in every case. 0 or 0xffff.
  ZelStatus HandOffPhoneDirectory();

  // The phone directory being built or handed off; null once loaded.
  const AvalancheDirectory* PhoneDirectory() const { return phoneDirM.get(); }

 private:
  void insertRqst(XferRqst* request);
  void SortNew();
  // Checks each held download against its ".sig" of the signature queue.
  void VerifySections(XferRqstQ* signatures);

  ZelMempool* pPoolM;
  ref<CommLogger> loggerM;
  std::string loadOrderTextM;
  ref<AvalancheDirectory> phoneDirM;  // section 0 is the placeholder
  int32_t nAddedM = 0;
  int32_t nSortedM = 0;
};

// 1 when "/tvbin/crypto -vfs" says the signature file signs the file under
// the service key; else 0 with the tool's words in *output.
int32_t CheckSignature(ZelMempool* pool, CommLogger* logger, const char* signature, const char* file,
                       ref<ZelString>* output);
