#pragma once
// A message the service sends ("From:...|Subject:...|Body:...") made into a
// message-board item: fields split at "|" (or an unescaped "&"), the name
// before a field's first ":", a backslash escaping the next character
// ("\n" a newline).
#include <cstdint>
#include <string>
#include <vector>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class ZelMempool;

class MessageItemBuilder {
 public:
  static constexpr int32_t kFromId = 8;
  static constexpr int32_t kLifeDays = 14;

  explicit MessageItemBuilder(ZelMempool* pool);

  // Parses text and creates its item (the reference in *out when asked),
  // then sends data-changed 12. 1 for a text that does not parse (nothing
  // created), else 0 or the database's status. REQUIRES: a database, no job.
  static ZelStatus Build(ZelMempool* pool, const char* text, DbObjId* out = nullptr);

  // The parse alone: 0, or 1 (logged).
  int32_t Parse(const char* text);
  // "Expire"'s words against the local date now: 0, or 1.
  int32_t ParseExpire(const std::string& value);
  // Whole days since 1970 of a calendar date (full year, month 1..12).
  static int32_t DayOfDate(int32_t year, int32_t month, int32_t mday);

  std::string from, subject, body;
  int32_t date = 0, time = 0;
  int32_t fromId = kFromId;
  int32_t expirationDate = 0;
  int32_t priority = 3;
  int32_t displayFrequency = 8640000;
  int32_t wrvnCountRemaining = 1;
  std::vector<int32_t> destinations;

 private:
  int32_t AddField(std::string name, std::string value);
  ZelStatus CreateItem(DbObjId* out);

  ZelMempool* pPoolM;
  bool fFromM = false, fSubjectM = false, fBodyM = false;
};
