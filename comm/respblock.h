#pragma once
// The service's answers: an HTTP/1.0 response whose body is KEY=VALUE
// lines, read from the request's receive file against tables of the keys a
// response class expects. The first occurrence of a key wins.
#include <cstdint>

#include "comm/commlogger.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class ZelMempool;

// One expected key; a table ends with an entry whose key is null.
struct RespKey {
  const char* key;
  int32_t found;
  ref<ZelString>* target;  // receives a non-empty value, or null
};

class RespBlock : public ZelCore {
 public:
  static constexpr int32_t kLineBuffer = 4096;

  // REQUIRES: made by operator new (size, pool).
  explicit RespBlock(CommLogger* logger);
  ~RespBlock() override;

  // Skips the header part (it ends at the first line that starts with a
  // CR), then takes the body's KEY=VALUE lines. 0, or 0xffff for a file that
  // cannot be read, a line of 4095 bytes or more, or a missing required key
  // (each logged).
  ZelStatus ReadHttpParams(const char* path, RespKey* required, RespKey* optional);
  // The whole text as a signed decimal number; the default (logged) when
  // anything else follows or there is no number; "" gives 0.
  int32_t GetInt(const char* text, int32_t defaultValue);

 protected:
  ref<CommLogger> loggerM;
};

class SvrResp : public RespBlock {
 public:
  explicit SvrResp(CommLogger* logger);
  ~SvrResp() override;

  // Reads the response and sets the numbers; the back-channel URLs are
  // decoded. 0 or the reader's failure.
  ZelStatus Parse(const char* path);
  void Dump();
  // 1, 2, 5, 6 or 8 as they are; any other number, or a text that is not
  // one (logged), is 0.
  int32_t ResponseCode(const char* text);

  ref<ZelString> version;
  int32_t code = 0;
  int32_t noPrivBackhaul = 0;
  int32_t forceBackhaul = 0;
  int32_t backhaul_data_on = 0;
  int32_t personal_data_on = 0;
  int32_t regen_token = 0;
  int32_t timeout = 0;
  ref<ZelString> codeText;
  ref<ZelString> softwareList;
  ref<ZelString> backChannelPrv;
  ref<ZelString> backChannelPub;
  ref<ZelString> backChannelLog;
  ref<ZelString> timeService;
  ref<ZelString> sequenceCookie;
  ref<ZelString> inventoryFile;
  ref<ZelString> noPrivBackhaulText;
  ref<ZelString> swSystemName;
  ref<ZelString> infoCode;
  ref<ZelString> errMessage;
  ref<ZelString> vrxMessage;
  ref<ZelString> globalMessages;
  ref<ZelString> dataGroupList;
  ref<ZelString> backChannelThumb;
  ref<ZelString> forceBackhaulText;
  ref<ZelString> publicLogFilter;
  ref<ZelString> dbLoadOrder;
  ref<ZelString> regenTokenText;
  ref<ZelString> backhaulDataOnText;
  ref<ZelString> personalDataOnText;
  ref<ZelString> caprqst_url;
  ref<ZelString> timeoutText;
  // Whether the response carried "DATA_GROUP_LIST" at all.
  int32_t fDataGroupListSent = 0;
};

// Walks a separated list: FHasMore, Next, Skip. Empty items between two
// separators come out empty; a separator at the end adds none.
class FieldSplitter {
 public:
  FieldSplitter(ZelMempool* pool, ZelString* text, char separator);
  int32_t FHasMore() const;
  // The item at the position (which does not move), or null at the end.
  void Next(ref<ZelString>* out) const;
  void Skip();

 private:
  ZelMempool* pPoolM;
  ref<ZelString> textM;
  char cSeparatorM;
  int32_t nPositionM = 0;
};
