#include "comm/messageitembuilder.h"

#include <cstdlib>
#include <cstring>

#include "comm/callstatusreporter.h"
#include "comm/commglobals.h"
#include "db/cache/dbjob.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/schema/dbmessageitem.h"
#include "runtime/zeltime.h"

namespace {

constexpr int32_t kEnd = -1;
constexpr int32_t kSeparator = -2;

// The text's characters: escapes resolved, separators marked.
class Parser {
 public:
  explicit Parser(const char* text) : pTextM(text), nLengthM(strlen(text)) {}
  int32_t GetChar() {
    if (nPosM >= nLengthM) return kEnd;
    unsigned char c = static_cast<unsigned char>(pTextM[nPosM++]);
    if (c == '&') return kSeparator;
    if (c == '|') return kSeparator;
    if (c != '\\') return c;
    if (nPosM >= nLengthM) return kEnd;
    c = static_cast<unsigned char>(pTextM[nPosM++]);
    // An escaped "|" still separates; only "&" loses its role.
    if (c == '|') return kSeparator;
    return c == 'n' ? '\n' : c;
  }

 private:
  const char* pTextM;
  size_t nLengthM;
  size_t nPosM = 0;
};

std::string Strip(const std::string& s) {
  size_t start = s.find_first_not_of(" \t\n"), end = s.find_last_not_of(" \t\n");
  return start == std::string::npos ? "" : s.substr(start, end - start + 1);
}

int32_t LeadingNumber(const std::string& value) { return static_cast<int32_t>(strtol(value.c_str(), nullptr, 10)); }

// "a<sep>b<sep>c" of decimal numbers, each at least one digit; count 2 or 3.
int32_t Numbers(const std::string& word, char separator, int32_t* values, int32_t minCount, int32_t maxCount) {
  int32_t count = 0;
  size_t at = 0;
  while (true) {
    size_t end = word.find(separator, at);
    std::string part = word.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (part.empty() || part.size() > 4 || part.find_first_not_of("0123456789") != std::string::npos) return 0;
    if (count == maxCount) return 0;
    values[count++] = atoi(part.c_str());
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return count >= minCount;
}

}  // namespace

MessageItemBuilder::MessageItemBuilder(ZelMempool* pool) : pPoolM(pool) {
  ZelTime now;
  now.SetNow();
  now.ToDaySeconds(&date, &time);
  expirationDate = date + kLifeDays;
}

int32_t MessageItemBuilder::DayOfDate(int32_t year, int32_t month, int32_t mday) {
  // Days from the civil date (proleptic Gregorian), 1970-01-01 is 0.
  int32_t y = year - (month <= 2);
  int32_t era = (y >= 0 ? y : y - 399) / 400;
  int32_t yoe = y - era * 400;
  int32_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + mday - 1;
  int32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int32_t MessageItemBuilder::ParseExpire(const std::string& value) {
  ref<CommLogger> log = CommGlobals::GetLogger();
  ZelTime now, local;
  now.SetNow();
  ZelTime::AddSeconds(&local, now, GetTimeZoneOffset(1), FDaylightSavings(1));
  int32_t second = 0, minute = 0, hour = 0, month = 0, weekday = 0, mday = 0, year = 0;
  local.ToCalendar(&second, &minute, &hour, &month, &weekday, &mday, &year);
  month += 1;
  size_t at = 0;
  while ((at = value.find_first_not_of(' ', at)) != std::string::npos) {
    size_t end = value.find(' ', at);
    std::string word = value.substr(at, end == std::string::npos ? std::string::npos : end - at);
    int32_t n[3] = {0, 0, 0};
    if (word.find('/') != std::string::npos) {
      if (!Numbers(word, '/', n, 3, 3) || n[0] < 1 || n[0] > 12 || n[1] < 1 || n[1] > 31) {
        log->Error("MessageItemBuilder: can't parse date \"%s\"", value.c_str() + at);
        return 1;
      }
      month = n[0];
      mday = n[1];
      // Two-digit years: 70 to 99 are the 1900s, below 70 the 2000s.
      year = n[2] >= 100 ? n[2] : n[2] < 70 ? 2000 + n[2] : 1900 + n[2];
    } else if (word.find(':') != std::string::npos) {
      if (!Numbers(word, ':', n, 2, 3) || n[0] > 23 || n[1] > 59 || n[2] > 59) {
        log->Error("MessageItemBuilder: can't parse time \"%s\"", value.c_str() + at);
        return 1;
      }
      hour = n[0];
      minute = n[1];
    } else {
      return 1;
    }
    at = end == std::string::npos ? value.size() : end;
  }
  expirationDate = DayOfDate(year, month, mday);
  return 0;
}

int32_t MessageItemBuilder::AddField(std::string name, std::string value) {
  ref<CommLogger> log = CommGlobals::GetLogger();
  log->Info("MessageItemBuilder::Parser::AddField(\"%s\", \"%s\")", name.c_str(), value.c_str());
  name = Strip(name);
  if (name == "Date") return 0;
  if (name == "From" || name == "Subject" || name == "Body") {
    std::string* field = name == "From" ? &from : name == "Subject" ? &subject : &body;
    bool* seen = name == "From" ? &fFromM : name == "Subject" ? &fSubjectM : &fBodyM;
    *field = Strip(value);
    *seen = true;
    return 0;
  }
  if (name == "Expire") return ParseExpire(value);
  if (name == "Priority") {
    priority = LeadingNumber(value);
  } else if (name == "Frequency") {
    displayFrequency = LeadingNumber(value);
  } else if (name == "MaxCount") {
    wrvnCountRemaining = LeadingNumber(value);
  } else if (name == "Destination") {
    size_t at = 0;
    while ((at = value.find_first_not_of(' ', at)) != std::string::npos) {
      size_t end = value.find(' ', at);
      destinations.push_back(LeadingNumber(value.substr(at, end == std::string::npos ? std::string::npos : end - at)));
      at = end == std::string::npos ? value.size() : end;
    }
  } else {
    log->Info("MessageItemBuilder: unknown field %s", name.c_str());
  }
  return 0;
}

int32_t MessageItemBuilder::Parse(const char* text) {
  Parser parser(text ? text : "");
  std::string name, value;
  bool inValue = false;
  int32_t failed = 0;
  for (;;) {
    int32_t c = parser.GetChar();
    if (c == kEnd || c == kSeparator) {
      failed = AddField(name, value);
      name.clear();
      value.clear();
      inValue = false;
      if (failed || c == kEnd) break;
      continue;
    }
    if (c == ':' && !inValue) {
      inValue = true;
      continue;
    }
    (inValue ? value : name) += static_cast<char>(c);
  }
  ref<CommLogger> log = CommGlobals::GetLogger();
  if (!failed && !(fFromM && fSubjectM && fBodyM)) {
    log->Error("MessageItemBuilder: missing required field");
    failed = 1;
  }
  if (failed) log->Error("MessageItemBuilder: failed to parse message string");
  return failed ? 1 : 0;
}

ZelStatus MessageItemBuilder::CreateItem(DbObjId* out) {
  if (destinations.empty()) destinations.push_back(1);
  DbObjId id{};
  ZelStatus status = DbRetryJob(pPoolM, [&]() -> ZelStatus {
    DbJob::BeginTransaction(0);
    ref<DbMessageItem> item;
    ZelStatus s = DbMessageItem::New(date, time, &item);
    if (s == 0) {
      item->SetFrom(ref<ZelString>(new (pPoolM) ZelString(from.c_str())));
      item->SetSubject(ref<ZelString>(new (pPoolM) ZelString(subject.c_str())));
      item->SetBody(ref<ZelString>(new (pPoolM) ZelString(body.c_str())));
      item->SetFromId(fromId);
      item->SetExpirationDate(expirationDate);
      item->SetPriority(priority);
      item->SetDisplayFrequency(displayFrequency);
      item->SetWrvnCountRemaining(wrvnCountRemaining);
      for (int32_t d : destinations) item->AddDestination(d);
      id = item->GetObjectId();
      s = DbJob::SaveAll();
    }
    return DbJob::EndTransaction(s);
  });
  if (status != 0) {
    CommGlobals::GetLogger()->Error("MessageItemBuilder: Irrecoverable error %s creating DbMessageItem",
                                    ZelErrorName(status));
    return status;
  }
  if (out) *out = id;
  ref<ZelCore> reporter = CommGlobals::GetReporter();
  if (reporter) static_cast<CallStatusReporter*>(reporter.get())->SendDataChanged(12);
  return 0;
}

ZelStatus MessageItemBuilder::Build(ZelMempool* pool, const char* text, DbObjId* out) {
  MessageItemBuilder builder(pool);
  if (builder.Parse(text) != 0) return 1;
  return builder.CreateItem(out);
}
