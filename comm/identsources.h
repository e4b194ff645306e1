#pragma once
// The values the ident reports, each read from the database into one line
// of text. None fails its caller: a value that cannot be read stays empty
// (logged) and the ident is still sent.
#include <cstdint>
#include <string>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class ZelMempool;

// "|A|B" of the service configuration's data groups; "" for none.
void BuildDataGroupList(ref<ZelString>* out, ZelMempool* pool);

// The data sets of "/DataSet": five named versions and six "%s-%ld|" lists.
class DataSetIndex {
 public:
  // REQUIRES: inside a call request, a database.
  explicit DataSetIndex(ZelMempool* pool);
  ZelStatus Build();

  ZelMempool* pPoolM;
  ref<ZelString> irdbVersion, genreVersion, logoVersion, affiliationVersion, showcaseVersion;
  ref<ZelString> premiumShowcases, captureRequests, menuItems, collabData, signedFiles, otherDatasets;
};

// The box's location: "%s-%ld" of the postal code and its object's
// version, and on a satellite source "|DBS~xx-%ld" of the satellite one.
class LocationId {
 public:
  // REQUIRES: inside a call request, a database.
  explicit LocationId(ZelMempool* pool);
  ZelStatus Build();
  // Marks erased every "/PostalCode/DBS..." object but keep (null: all),
  // each in a retried job. REQUIRES: no job.
  static ZelStatus EraseDbsPostalCodes(ZelMempool* pool, const char* keep);
  static void EraseAllDbsPostalCodes(ZelMempool* pool);

  ZelMempool* pPoolM;
  ref<ZelString> postalCode;
  ref<ZelString> locationId;

 private:
  std::string keepM;  // the satellite location in use
};

// "%s%s-%s|" of each message from the service (FromId 1) in
// "/MessageItem/MessageBoard" and "/MessageItem/PreKeluCentral", each once.
class MessageIndex {
 public:
  // REQUIRES: a database.
  explicit MessageIndex(ZelMempool* pool);

  ZelMempool* pPoolM;
  ref<ZelString> messageList;
};

// The file system's application and media space as it reports them, and
// the clips' and replaceable backgrounds' partitions (kilobytes); 0 where
// a value cannot be read.
class MfsSpace {
 public:
  // REQUIRES: a database.
  explicit MfsSpace(ZelMempool* pool);
  // "%ld" of each value, made in the pool.
  void AppTotal(ref<ZelString>* out) const { Text(out, appTotal); }
  void AppAvailable(ref<ZelString>* out) const { Text(out, appAvailable); }
  void MediaTotal(ref<ZelString>* out) const { Text(out, mediaTotal); }
  void MediaAvailable(ref<ZelString>* out) const { Text(out, mediaAvailable); }
  void BackgroundsTotal(ref<ZelString>* out) const { Text(out, backgroundsTotal); }
  void BackgroundsAvailable(ref<ZelString>* out) const { Text(out, backgroundsAvailable); }
  void ClipsTotal(ref<ZelString>* out) const { Text(out, clipsTotal); }
  void ClipsAvailable(ref<ZelString>* out) const { Text(out, clipsAvailable); }

  ZelMempool* pPoolM;
  int32_t appTotal = 0, appAvailable = 0, mediaTotal = 0, mediaAvailable = 0;
  int32_t backgroundsTotal = 0, backgroundsAvailable = 0, clipsTotal = 0, clipsAvailable = 0;

 private:
  void Text(ref<ZelString>* out, int32_t value) const;
};

// One "st=..,con=..,drm=..,ekr=..,ccn=..,brn=..,lin=.." entry per signal
// source, ";" between them, and the configuration line "zip=..,dar=..,...".
class SourceParameters {
 public:
  // REQUIRES: a database.
  explicit SourceParameters(ZelMempool* pool);
  virtual ~SourceParameters();
  ZelStatus Format();
  ZelStatus FormatZip();
  // A component's name as the line carries it: no braces, one space of a
  // run, spaces as "_".
  static std::string BrandName(const char* name);

  ZelMempool* pPoolM;
  ref<ZelString> sourceList;
  ref<ZelString> configLine;
};

// "%ld,%ld %ld,%ld": day and second of the last successful broadcast-data
// download, then of its last directory; 0,0 where a time cannot be read.
void BuildLastDownload(ref<ZelString>* out, ZelMempool* pool);
// "kind:directory:section|" of every section (kind not 0) of the active
// type-4, format-2 broadcast-data directories saved on disk; "" when none.
void BuildIceboxInfo(ref<ZelString>* out, ZelMempool* pool);

// The installed software: "%s-%ld|" of every system, module and resource
// group with a server id and version, and the active system's name.
class SoftwareDesc : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool), a database.
  explicit SoftwareDesc(int32_t fullDescription);
  ~SoftwareDesc() override;

  void Build();
  const char* GetDescription();
  const char* GetBackgrounds();
  // "mainline" when no name is known, or for "local" with substituteLocal.
  const char* GetSwVerName(int32_t substituteLocal);

 private:
  int32_t fFullM;
  int32_t fBuiltM = 0;
  ref<ZelString> descriptionM;
  ref<ZelString> activeNameM;
  ref<ZelString> backgroundsM;
};
