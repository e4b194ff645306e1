#pragma once
// Downloads an earlier call already brought home: the package folder's
// files with their checksums, so that a call fetches only what changed and
// deletes what no download of the call names.
#include <cstdint>

#include "comm/commlogger.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

class DownloadEntry : public ZelCore {
 public:
  static constexpr int32_t kFound = 0, kFetch = 1, kKept = 2;
  // REQUIRES: made by operator new (size, pool).
  DownloadEntry(const char* path, const char* checksum, int32_t state);
  ~DownloadEntry() override;

  ref<ZelString> path;
  ref<ZelString> checksum;
  int32_t state;
};

class PartialDownload : public ZelCore {
 public:
  static constexpr int32_t kDownload = 1, kPresent = 2;
  // REQUIRES: made by operator new (size, pool).
  explicit PartialDownload(CommLogger* logger);
  ~PartialDownload() override;

  // Lists "/var/packages" with each file's "/tvbin/sha" checksum; a file
  // whose checksum cannot be taken is deleted.
  void Find();
  // kPresent when the URL's file is there with that checksum (it is kept);
  // else kDownload, any old file of that name deleted first.
  int32_t Resume(const char* url, const char* checksum);
  // Deletes every found file no Resume of this call claimed.
  void Purge();

  int32_t Count() const { return entriesM.Count(); }
  DownloadEntry* Entry(int32_t i) const;

 private:
  ref<CommLogger> loggerM;
  ZelCoreArray entriesM;
};
