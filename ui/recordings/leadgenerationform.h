#pragma once
// The offer form's commerce record: the viewer's request for more about an
// offer, as one "commerce_lead" line of "/var/log/commlog" that the daily
// service call uploads. The menu, its messages and the activity events are
// still to come.
#include <cstdint>
#include <string>

// A field of a "KEY=VALUE" line: a missing or empty text reads "unknown";
// blanks, "=", "|" and line ends become "_" so that a downloaded text cannot
// add or split fields.
std::string LeadFieldText(const char* text);

// Appends "LEADID=%s SRCTYPE=%s SRCNAME=%s" (each a LeadFieldText) with the
// box's time-zone offset and daylight-saving flag. An offer whose LeadOptIn
// is 0 logs nothing: the answer is false then, true when the line was sent.
bool LogLeadRequest(const char* leadId, const char* sourceType, const char* sourceName, int32_t optIn);
// The same with the zone given (offset in seconds, daylight-saving flag).
bool LogLeadRequestInZone(const char* leadId, const char* sourceType, const char* sourceName, int32_t optIn,
                          int32_t offsetSeconds, int32_t applyDst);
