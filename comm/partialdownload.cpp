/*
 * Spares a call the downloads whose files are already in the package folder. Find must run first
 * and fills the list with path and checksum; Resume is then asked once for each download and marks
 * its entry; Purge comes last and deletes what is still marked as merely found. The entry's state
 * is the only link between the three steps, and entries are matched by their full box path.
 */
#include "comm/partialdownload.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "comm/cmdproc.h"
#include "comm/commglobals.h"
#include "comm/commutil.h"
#include "comm/httprqst.h"
#include "platform/kelupath.h"

namespace {

// Takes the "/var/packages" file's box path.
void RemoveBoxFile(const char* path) { unlink(KeluPath(path).c_str()); }

}  // namespace

// The strings are made in the entry's own pool, so Pool() must already work in the constructor;
// hence the special operator new.
DownloadEntry::DownloadEntry(const char* p, const char* sum, int32_t s) : ZelCore(kOwnerCommXferRqst), state(s) {
  path = new (Pool()) ZelString(p);
  checksum = new (Pool()) ZelString(sum);
}

DownloadEntry::~DownloadEntry() = default;

PartialDownload::PartialDownload(CommLogger* logger)
    : ZelCore(kOwnerCommXferRqst), loggerM(logger), entriesM(Pool(), kOwnerCommXferRqst) {}

PartialDownload::~PartialDownload() = default;

DownloadEntry* PartialDownload::Entry(int32_t i) const {
  return static_cast<DownloadEntry*>(entriesM.Get(i).get());
}

void PartialDownload::Find() {
  const char* folder = HttpGetRqst::kPackageDir;
  DIR* dir = opendir(KeluPath(folder).c_str());
  // An unreadable folder leaves the list empty: Resume then asks for every download, and Purge has
  // nothing to delete.
  if (!dir) {
    loggerM->Error("PartialDownlad error reading %s (%s)", folder, strerror(errno));
    return;
  }
  ref<CmdProc> runner = new (Pool()) CmdProc(loggerM, 0, 1);
  while (dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    std::string path = std::string(folder) + "/" + entry->d_name;
    loggerM->Info("PartialDownload found file %s", path.c_str());
    ref<ZelString> sum;
    // The command text is read by a shell, so the file name is quoted; a name with spaces or shell
    // characters stays one word.
    int32_t ok = runner->Run("/tvbin/sha", 1, &sum, "< %s", CmdProc::Quote(KeluPath(path.c_str()).c_str()).c_str());
    const char* text = sum ? sum->Utf8() : "";
    if (ok) {
      loggerM->Info("PartialDownload got chksum %s for %s", text, path.c_str());
      entriesM.Append(ref<DownloadEntry>(new (Pool()) DownloadEntry(path.c_str(), text, DownloadEntry::kFound)));
    } else {
      loggerM->Error("PartialDownload error getting checksum: %s", text);
      // Without a checksum the file can never be matched, so it goes at once and gets no entry.
      RemoveBoxFile(path.c_str());
    }
  }
  closedir(dir);
}

int32_t PartialDownload::Resume(const char* url, const char* checksum) {
  ref<ZelString> host, port, path, file;
  // A URL that does not parse is answered before the list is touched, so it claims no found file.
  if (CommUtil::ParseUrl(Pool(), url, &host, &port, &path, &file) != 0) return kDownload;
  // Must come out as the same string Find built, separator included, because the lookup below
  // compares whole paths.
  std::string local = std::string(HttpGetRqst::kPackageDir) + file->Utf8();
  loggerM->Info("PartialDownload: Looking for %s w/chksum= %s", local.c_str(), checksum);
  for (int32_t i = 0; i < entriesM.Count(); ++i) {
    DownloadEntry* entry = Entry(i);
    if (strcmp(entry->path->Utf8(), local.c_str()) != 0) continue;
    // The texts must be equal to the last character; a difference in letter case already counts as
    // a changed file.
    if (strcmp(entry->checksum->Utf8(), checksum) == 0) {
      loggerM->Info("PartialDownload: keeping old file: %s", local.c_str());
      entry->state = DownloadEntry::kKept;
      return kPresent;
    }
    loggerM->Info("PartialDownload: removing old file: %s", local.c_str());
    RemoveBoxFile(local.c_str());
    // The entry is turned into the new download's rather than joined by a second one, so a path
    // stays unique and Purge, which looks for kFound, leaves the fresh file alone.
    entry->checksum = new (Pool()) ZelString(checksum);
    entry->state = DownloadEntry::kFetch;
    return kDownload;
  }
  entriesM.Append(ref<DownloadEntry>(new (Pool()) DownloadEntry(local.c_str(), checksum, DownloadEntry::kFetch)));
  return kDownload;
}

void PartialDownload::Purge() {
  for (int32_t i = 0; i < entriesM.Count(); ++i) {
    DownloadEntry* entry = Entry(i);
    // kFetch and kKept both mean a Resume named the file. Run before the Resumes, this would
    // delete files they could still have kept.
    if (entry->state != DownloadEntry::kFound) continue;
    loggerM->Info("PartialDownload: purging old file: %s", entry->path->Utf8());
    RemoveBoxFile(entry->path->Utf8());
  }
}
