// The offer form's commerce record.
#include "ui/recordings/leadgenerationform.h"

#include "db/config/dbsetuplocationconfig.h"
#include "runtime/commlog.h"

std::string LeadFieldText(const char* text) {
  if (!text || !*text) return "unknown";
  std::string out(text);
  for (char& c : out)
    if (c == ' ' || c == '\t' || c == '=' || c == '|' || c == '\n' || c == '\r') c = '_';
  return out;
}

bool LogLeadRequest(const char* leadId, const char* sourceType, const char* sourceName, int32_t optIn) {
  if (optIn == 0) return false;
  return LogLeadRequestInZone(leadId, sourceType, sourceName, optIn, GetTimeZoneOffset(1), FDaylightSavings(1));
}

bool LogLeadRequestInZone(const char* leadId, const char* sourceType, const char* sourceName, int32_t optIn,
                          int32_t offsetSeconds, int32_t applyDst) {
  // The viewer did not agree to be contacted about this offer.
  if (optIn == 0) return false;
  ZelCommerceLog(offsetSeconds, applyDst, "LEADID=%s SRCTYPE=%s SRCNAME=%s",
                 LeadFieldText(leadId).c_str(), LeadFieldText(sourceType).c_str(), LeadFieldText(sourceName).c_str());
  return true;
}
