/*
 * Writes a set of named text values as the header lines of one HTTP POST request to a file, and
 * prints the same values to the log. An Ident starts with three string defaults; the other values
 * are stored through Set or straight into the public fields before WriteBody or Dump runs. Both
 * methods pass text values through OneLine, so a null prints as empty and a line break can't split
 * an entry. The two lists are kept by hand in the same order, so a new value has to be added to
 * both.
 */
#include "comm/ident.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/commglobals.h"
#include "platform/clock.h"
#include "platform/kelupath.h"

namespace {

// A value is one header line: a CR or LF inside it would start another.
std::string OneLine(const ZelString* value) {
  std::string text = value ? value->Utf8() : "";
  std::string kept;
  // Breaks are dropped, not replaced by a blank: "a\r\nb" becomes "ab".
  for (char c : text)
    if (c != '\r' && c != '\n') kept += c;
  return kept;
}

void Line(FILE* f, const char* key, const ZelString* value) { fprintf(f, "%s: %s\n", key, OneLine(value).c_str()); }

}  // namespace

Ident::Ident(CommLogger* logger)
    : ZelCore(kOwnerCommCall),
      pRequestLineM("POST /kelu-service/HServer.cgi HTTP/1.0"),
      pVersionLiteralM("3"),
      loggerM(logger) {
  version = new (Pool()) ZelString(pVersionLiteralM);
  swVerName = new (Pool()) ZelString("UNKNOWN");
  useChksums = new (Pool()) ZelString("TRUE");
}

Ident::~Ident() = default;

// The new string comes from this object's pool, and the assignment replaces what the field held.
void Ident::Set(ref<ZelString>* field, const char* text) { *field = new (Pool()) ZelString(text); }

// Cuts the text between the fourth and fifth colon: "a:b:c:d:pw:f" becomes "a:b:c:d::f". A line
// with fewer than four colons is copied whole, and null gives an empty string. WriteBody and Dump
// print confInfo as it stands, so the masked text is what has to be stored there.
void Ident::MaskConfInfo(ref<ZelString>* out, ZelMempool* pool, const char* confInfo) {
  std::string line = confInfo ? confInfo : "";
  size_t start = 0;
  // Four rounds, each moving start just past the next colon, leave it at the first character of
  // field five. A missing colon leaves npos, which ends the loop and skips the erase.
  for (int field = 1; field < 5 && start != std::string::npos; ++field) {
    start = line.find(':', start);
    if (start != std::string::npos) ++start;
  }
  if (start != std::string::npos) {
    size_t end = line.find(':', start);
    // The closing colon stays, so later fields keep their positions; without one the erase runs to
    // the end of the line.
    line.erase(start, end == std::string::npos ? std::string::npos : end - start);
  }
  *out = new (pool) ZelString(line.c_str());
}

int32_t Ident::WriteBody(const char* path) {
  // O_NOFOLLOW fails the open when the last path component is a symbolic link. The mode 0600
  // counts only when the file is created; an existing file keeps its own.
  int fd = ::open(KeluPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    // errno has to be read before the close below, which may change it.
    loggerM->Error("Error opening %s, reason %s", path, strerror(errno));
    // After a failed fdopen the descriptor is still open and has no stream to close it.
    if (fd >= 0) ::close(fd);
    return 0;
  }
  fprintf(f, "%s\n", pRequestLineM);
  fprintf(f, "Content-Type: text/plain\n");
  Line(f, "IDB_VERSION", version);
  Line(f, "IDB_CENTERID", vrxId);
  fprintf(f, "IDB_REASONCODE: %d\n", reasonCode);
  Line(f, "IDB_SWDESC", softwareDesc);
  Line(f, "IDB_LOCATIONID", locationID);
  Line(f, "IDB_SEQCOOKIE", sequenceCookie);
  Line(f, "IDB_HEADEND", headendID);
  Line(f, "IDB_ST_HIST", headendHisto);
  Line(f, "IDB_ST_WORST", headendWorst);
  Line(f, "IDB_SHOWCASES", showcaseDesc);
  Line(f, "IDB_INVFILE", inventoryFile);
  Line(f, "IDB_WAITCOUNT", waitingCount);
  Line(f, "IDB_TCINFO", confInfo);
  Line(f, "IDB_CURCODE", dialConfig);
  Line(f, "IDB_MESSAGE_DESC", messageDesc);
  Line(f, "IDB_IRDBVERSION", irdbVersion);
  Line(f, "IDB_GENREVERSION", genreVersion);
  Line(f, "IDB_LOGOVERSION", logoVersion);
  Line(f, "IDB_AFFILIATIONVERSION", affiliationVersion);
  Line(f, "IDB_SHOWCASEVERSION", showcaseVersion);
  Line(f, "IDB_DEMOMODE", demoMode);
  Line(f, "IDB_CUR_SWNAME", swVerName);
  Line(f, "IDB_APG_ONLY", apgOnly);
  Line(f, "IDB_USECHKSUMS", useChksums);
  Line(f, "IDB_PREMIUM_SHOWCASES", premiumShowcases);
  Line(f, "IDB_CAPTURE_REQUESTS", captureRequests);
  Line(f, "IDB_MENU_ITEMS", menuItems);
  Line(f, "IDB_COLLAB_DATA", collabData);
  Line(f, "IDB_SIGNED_FILES", signedFiles);
  Line(f, "IDB_OTHER_DATASETS", otherDatasets);
  Line(f, "IDB_RB_BACKGROUNDS", rbBackgrounds);
  Line(f, "IDB_DATAGROUPLIST", dataGroupList);
  Line(f, "IDB_LAST_AVL_DL", lastAvalDownload);
  Line(f, "IDB_USER_INITIATED", userInitiated);
  Line(f, "IDB_MFS_TOTAPP", mfsTotalApp);
  Line(f, "IDB_MFS_AVAILAPP", mfsAvailApp);
  Line(f, "IDB_MFS_TOTMEDIA", mfsTotalMedia);
  Line(f, "IDB_MFS_AVAILMEDIA", mfsAvailMedia);
  Line(f, "IDB_MFS_TOTCLIPS", clipsTotalSize);
  Line(f, "IDB_MFS_AVAILCLIPS", clipsAvailSize);
  Line(f, "IDB_MFS_TOTRBACKS", rbTotalSize);
  Line(f, "IDB_MFS_AVAILRBACKS", rbAvailSize);
  Line(f, "VRX_ID", vrxId);
  Line(f, "CALL_ID", callId);
  Line(f, "IDB_SOURCEPARAMETERS", sourceParameterList);
  Line(f, "IDB_CONFIGPARAMETERS", configParameterList);
  Line(f, "IDB_ICEBOXINFO", iceboxinfo);
  // The clock value is divided by 1,000,000,000 and narrowed to 32 bits; the outer cast is there
  // to match %ld.
  fprintf(f, "IDB_TIMESTAMP: %ld\n", static_cast<long>(static_cast<int32_t>(KeluClockNow() / 1000000000)));
  fprintf(f, "IDB_URL_PARAM_VERS: 1\n");
  // An empty line ends the header block in HTTP, so a new header has to go above it.
  fprintf(f, "\n");
  fclose(f);
  return 1;
}

void Ident::Dump() {
  auto DumpLine = [this](const char* label, const ZelString* value) {
    // The width 19 is the length of the longest labels, such as sourceParameterList, so the colons
    // line up.
    loggerM->Info("%19s: %s", label, OneLine(value).c_str());
  };
  loggerM->Info(" Start Ident ==================");
  DumpLine("version", version);
  DumpLine("centerID", vrxId);
  loggerM->Info("%19s: %d", "reasonCode", reasonCode);
  DumpLine("softwareDesc", softwareDesc);
  DumpLine("locationID", locationID);
  DumpLine("sequenceCookie", sequenceCookie);
  DumpLine("headendID", headendID);
  DumpLine("headendHisto", headendHisto);
  DumpLine("headendWorst", headendWorst);
  DumpLine("showcaseDesc", showcaseDesc);
  DumpLine("inventoryFile", inventoryFile);
  DumpLine("waitingCount", waitingCount);
  DumpLine("confInfo", confInfo);
  DumpLine("dialConfig", dialConfig);
  DumpLine("messageDesc", messageDesc);
  DumpLine("irdbVersion", irdbVersion);
  DumpLine("genreVersion", genreVersion);
  DumpLine("logoVersion", logoVersion);
  DumpLine("affiliationVersion", affiliationVersion);
  DumpLine("showcaseVersion", showcaseVersion);
  DumpLine("demoMode", demoMode);
  DumpLine("swVerName", swVerName);
  DumpLine("apgOnly", apgOnly);
  DumpLine("useChksums", useChksums);
  DumpLine("premiumShowcases", premiumShowcases);
  DumpLine("captureRequests", captureRequests);
  DumpLine("menuItems", menuItems);
  DumpLine("collabData", collabData);
  DumpLine("signedFiles", signedFiles);
  DumpLine("otherDatasets", otherDatasets);
  DumpLine("rbBackgrounds", rbBackgrounds);
  DumpLine("dataGroupList", dataGroupList);
  DumpLine("lastAvalDownload", lastAvalDownload);
  DumpLine("userInitiated", userInitiated);
  DumpLine("mfsTotalApp", mfsTotalApp);
  DumpLine("mfsAvailApp", mfsAvailApp);
  DumpLine("mfsTotalMedia", mfsTotalMedia);
  DumpLine("mfsAvailMedia", mfsAvailMedia);
  DumpLine("clipsTotalSize", clipsTotalSize);
  DumpLine("clipsAvailSize", clipsAvailSize);
  DumpLine("rbTotalSize", rbTotalSize);
  DumpLine("rbAvailSize", rbAvailSize);
  DumpLine("vrxId", vrxId);
  DumpLine("callId", callId);
  DumpLine("sourceParameterList", sourceParameterList);
  DumpLine("configParameterList", configParameterList);
  DumpLine("iceboxinfo", iceboxinfo);
  // The clock is read anew, so this number can differ from the one in the file.
  loggerM->Info("%19s: %ld", "timeStamp", static_cast<long>(static_cast<int32_t>(KeluClockNow() / 1000000000)));
  loggerM->Info(" End Ident ==================");
}
