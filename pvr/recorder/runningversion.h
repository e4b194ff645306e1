#pragma once
// Small queries the user interface, the usage log and the system-information
// screen share: the name of the running software, whether the service has
// switched a feature on for this unit, the viewer's two upload permissions
// and the quality range used when capacity is shown in hours.
//
// Every query fails soft: a missing file, object, attribute or resource only
// selects the next fallback, and a missing feature list reads as "off".
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

class ZelMempool;

// The box path of the build's own description ("<name> <x> <version> ...").
constexpr const char* kBuildVersionPath = "/etc/build-version";
// The default version text in the resource file.
constexpr uint32_t kRmDefaultVersionName = 0x20112;

// Once at user-interface start: asks the access card (when the process has
// one) for its subscriber data, then logs the first line of the build file
// as "Running version %s" (tag "RunVismora", level 6). No file, no line.
void LogRunningVersion(ZelMempool* pool);
// The active system's name, unless it is missing, empty, the default text or
// "local"; then the name made from the build file.
void GetRunningVersionName(ref<ZelString>* out, ZelMempool* pool);
// "Name" of "/SwSystem/ACTIVE", else the default text. REQUIRES: no current
// transaction (it runs one of its own, again after a transient end).
void GetActiveSwSystemName(ref<ZelString>* out, ZelMempool* pool);
// "<first word>/<third word>" of the build file, else the build's compile
// date and time as "%s, %s".
void GetBuildVersionName(ref<ZelString>* out, ZelMempool* pool);
// 1 when an entry of the service's data-group list contains `name`; an empty
// or null name never matches.
int32_t IsServiceFeatureOn(ZelMempool* pool, const ZelString* name);
int32_t IsSerialLoggingFeatureOn(ZelMempool* pool);
// Both flags 1 or 0 from "BackhaulDataOn" and "PersonalDataOn"; answers the
// personal flag.
int32_t GetBackhaulFlags(int32_t* backhaul, int32_t* personal);
// 1 when both upload permissions are on.
int32_t FPersonalBackhaulOn();
// The recording-quality scale's ends (0 to 100).
inline int32_t GetMinRecordQuality() { return 0; }
inline int32_t GetMaxRecordQuality() { return 100; }
