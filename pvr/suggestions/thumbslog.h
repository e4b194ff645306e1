#pragma once
// The thumbs log: the viewer's explicit series ratings written every few
// days into a one-slot queue under "/var/persist" for the upload side.
// "/var/tmp/thumbslog.work" while writing, then "/var/persist/thumbslog.log";
// the slot is full while either, or "thumbslog.log.gz", exists.
#include <cstdint>
#include <string>

#include "db/core/dbthumbsrating.h"

// Whether a local day number is a log day for interval N and key K (day mod
// N equals K mod N); then *logKey = K mod N. An interval below 1 has no log
// days (logged once per process).
bool FThumbsLogDay(int32_t dayNumber, int32_t interval, int32_t key, int32_t* logKey);

// Removes a work file that a cut write left behind; it would block every
// later log. Called once when the engine starts.
void RemoveStaleThumbsLogWork();

class ThumbsLogWriter {
 public:
  ~ThumbsLogWriter();
  // False, touching nothing, when the slot is full or the work file cannot
  // be made (it is created exclusively, mode 0600, never through a link);
  // otherwise writes the "Key = " line (a failed write removes the file).
  bool Begin(long key);
  // One "%s %d\n" line; blanks and control bytes of id become '_' so a line
  // keeps two fields. A failed write removes the file and answers false.
  bool AddSeries(const std::string& id, int32_t level);
  // The line of one series element: only an explicit rating, named by the
  // series' TMS id, else the element's string key; nothing without either.
  // True when nothing had to be written or the line was.
  bool AddElement(const std::string& tmsId, const std::string& stringKey, DbThumbsRating rating);
  // Closes and renames into the slot; false (file removed) on failure.
  bool Finish();

 private:
  bool Write(const std::string& text);
  void Abort();
  int fdM = -1;
};

// The log of viewer "a"'s series elements with the key, unless the slot is
// full. REQUIRES: no current transaction.
void WriteThumbsLog(long key);
