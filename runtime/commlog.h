#pragma once
// The service log "/var/log/svclog" and the commerce log "/var/log/commlog":
// append-only text lines the service connection uploads. Each line carries
// the unit's serial number ("SerialNumber") and the last service call's id
// ("/var/persist/lastCallId", else "UNKNOWN"). Lines are at most 511 bytes
// with their newline and are written with one append each, so lines of
// different processes never mix. Failures are logged, never reported.
#include <cstdint>

// "<tag> VRX_ID=<serial> CALL_ID=<id> TIME=<seconds> <message>\n"
void ZelServiceLog(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "commerce_lead VRX_ID=<serial> CALL_ID=<id> DAY=<day> LOCALDAY=<day> <message>\n";
// the local day is that of now + offsetSeconds, plus an hour when applyDst
// is set and the shifted time falls in summer time.
void ZelCommerceLog(int32_t offsetSeconds, int32_t applyDst, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
