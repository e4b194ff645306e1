#pragma once
// The audio and video settings of "/State/AvConfig": its accessors and the
// setters and getters the settings screens, the recorder and the media side
// use. Setters report a final failure under "DbSetupAvConfig".
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/schema/dbavconfig.h"
#include "runtime/zelstatus.h"

class ZelMempool;

// A handle that is never null; a database failure stops the process.
void GetAvConfig(ref<DbAvConfig>* out);
// Inside the caller's job: the object, created on the process's first access.
ZelStatus GetAvConfigNoRetry(ref<DbAvConfig>* out);
// Finds or creates the object with its defaults and saves it.
ZelStatus CreateAvConfigNoRetry(DbObjId* id, ref<DbAvConfig>* out);
// The reference this process keeps (null before the first access).
DbObjId GetCachedAvConfigRef();

// Setters: the job's final status. A volume outside 0..100 stores 66, an
// aspect ratio other than 1 or 2 stores 1.
ZelStatus SetSoundVolume(ZelMempool* pool, int32_t value);
ZelStatus SetAudioSource(ZelMempool* pool, int32_t value);
ZelStatus SetDolbyDigital(ZelMempool* pool, int32_t value);
ZelStatus SetAudioLanguage(ZelMempool* pool, int32_t value);
ZelStatus SetAspectRatio(ZelMempool* pool, int32_t value);
ZelStatus SetTunerCount(ZelMempool* pool, int32_t value);
ZelStatus SetRecordQuality(ZelMempool* pool, int32_t value);

int32_t GetSoundVolume();
int32_t GetAudioSource();
int32_t FDolbyDigital();
// Inside the caller's job; *flag 0 when the read fails.
ZelStatus FDolbyDigitalNoRetry(int32_t* flag);
int32_t GetAudioLanguage();
// Inside the caller's job; *language -1 when the read fails.
ZelStatus GetAudioLanguageNoRetry(int32_t* language);
int32_t GetAspectRatio();
int32_t FAlternateBitrates();
// 1 and the count when set; 0 and the count 1 otherwise.
int32_t GetTunerCount(int32_t* count);
int32_t GetRecordQuality();
// Stores the flag, or with queryOnly reads it into value instead; then
// *rfSource is 1 when it is on and the first source of type 2 or 5 is on
// connector 1 (the RF input).
void SetAlternateBitrates(ZelMempool* pool, int32_t queryOnly, int32_t value, int32_t* rfSource);
// Inside the caller's job; *quality 100 when the read fails.
ZelStatus GetRecordQualityNoRetry(int32_t* quality);
