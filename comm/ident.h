#pragma once
// The ident block: who the box is and what it holds, sent at the start of
// every full call as the request text of the main service request. One line
// per value; every line is always written, an empty value included.
#include <cstdint>

#include "comm/commlogger.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

class ZelMempool;

// Why the call is made.
enum IdentReason : int32_t {
  kReasonDaily = 1,
  kReasonSetup = 3,
  kReasonPing = 4,
  kReasonSetupHeadend = 6,
};

class Ident : public ZelCore {
 public:
  static constexpr int32_t kLines = 52;

  // REQUIRES: made by operator new (size, pool). The fixed values and
  // defaults are set; every other value is null (written empty).
  explicit Ident(CommLogger* logger);
  ~Ident() override;

  // Writes the whole request (52 lines, LF each) to the box path, replacing
  // it: 1, or 0 when the file cannot be created (logged).
  int32_t WriteBody(const char* path);
  // One log line per value between the start and end lines.
  void Dump();

  // The configuration line of the dial configuration as the ident may carry
  // it: the PPP password (its fifth ':' field) emptied.
  static void MaskConfInfo(ref<ZelString>* out, ZelMempool* pool, const char* confInfo);
  // Sets a value from text (copied).
  void Set(ref<ZelString>* field, const char* text);

  const char* const pRequestLineM;
  const char* const pVersionLiteralM;
  ref<CommLogger> loggerM;
  int32_t reasonCode = kReasonDaily;
  ref<ZelString> version;
  ref<ZelString> softwareDesc;
  ref<ZelString> locationID;
  ref<ZelString> sequenceCookie;
  ref<ZelString> headendID;
  ref<ZelString> headendHisto;
  ref<ZelString> headendWorst;
  ref<ZelString> showcaseDesc;
  ref<ZelString> inventoryFile;
  ref<ZelString> waitingCount;
  ref<ZelString> confInfo;
  ref<ZelString> dialConfig;
  ref<ZelString> messageDesc;
  ref<ZelString> irdbVersion;
  ref<ZelString> genreVersion;
  ref<ZelString> logoVersion;
  ref<ZelString> affiliationVersion;
  ref<ZelString> showcaseVersion;
  ref<ZelString> demoMode;
  ref<ZelString> swVerName;
  ref<ZelString> apgOnly;
  ref<ZelString> useChksums;
  ref<ZelString> premiumShowcases;
  ref<ZelString> captureRequests;
  ref<ZelString> menuItems;
  ref<ZelString> collabData;
  ref<ZelString> signedFiles;
  ref<ZelString> otherDatasets;
  ref<ZelString> rbBackgrounds;
  ref<ZelString> dataGroupList;
  ref<ZelString> lastAvalDownload;
  ref<ZelString> userInitiated;
  ref<ZelString> mfsTotalApp;
  ref<ZelString> mfsAvailApp;
  ref<ZelString> mfsTotalMedia;
  ref<ZelString> mfsAvailMedia;
  ref<ZelString> clipsTotalSize;
  ref<ZelString> clipsAvailSize;
  ref<ZelString> rbTotalSize;
  ref<ZelString> rbAvailSize;
  ref<ZelString> vrxId;
  ref<ZelString> callId;
  ref<ZelString> sourceParameterList;
  ref<ZelString> configParameterList;
  ref<ZelString> iceboxinfo;
};
