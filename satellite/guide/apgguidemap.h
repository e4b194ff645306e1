#pragma once
// Which stretches of time the schedules of a network cover, per station: a
// sorted list of disjoint intervals each. The steady state keeps two of
// these ("incomplete" and "complete") per network and serializes every call;
// the map has no lock of its own.
#include <cstdint>

#include "runtime/hash.h"
#include "runtime/zelcore.h"
#include "runtime/zellogger.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

class ApgGuideMap;

class ApgMapItem : public ZelCore {
 public:
  ApgMapItem(const ZelTime& s, const ZelTime& e) : ZelCore(kOwnerApg), start(s), end(e) {}
  ZelTime start;
  ZelTime end;
  ref<ApgMapItem> next;
};

class ApgChannelMap : public ZelCore {
 public:
  ApgChannelMap(ApgGuideMap* map, uint32_t stationId, uint32_t channelNumber, uint32_t sourceId, uint32_t networkId)
      : ZelCore(kOwnerApg),
        pMapM(map),
        stationIdM(stationId),
        channelNumberM(channelNumber),
        sourceIdM(sourceId),
        networkIdM(networkId) {}
  ~ApgChannelMap() override { Clear(); }

  // Puts item into the list by its start and merges what touches or
  // overlaps. An empty item (end not after start) is not inserted.
  void Insert(ApgMapItem* item);
  // Takes [s, e] out of the list, splitting an item that holds it; an empty
  // interval changes nothing.
  void Subtract(const ZelTime& s, const ZelTime& e);
  // Merges neighbours that touch or overlap and drops empty items.
  void Coalesce();
  // Drops what lies before now and starts a head that holds now at now. A
  // head that ends exactly at now counts as past.
  void AdvanceTo(const ZelTime& now);
  void Clear();
  // The list through the owning map's logger.
  void Dump(const char* label);

  ApgMapItem* Head() const { return headM.get(); }

  ref<ApgMapItem> headM;
  ApgGuideMap* pMapM;
  uint32_t stationIdM;
  uint32_t channelNumberM;
  uint32_t sourceIdM;
  uint32_t networkIdM;

 private:
  // Unlinks node's successor, iteratively so a long tail never recurses.
  static void DropNext(ApgMapItem* node);
};

class ApgGuideMap : public ZelCore {
 public:
  // name is copied; the logger's ident is "ApgGuideMap".
  ApgGuideMap(ZelMempool* pool, const char* name);
  ~ApgGuideMap() override;

  // Makes the station's map unless one exists (an existing one stays as it is).
  void AddStation(uint32_t stationId, uint32_t channelNumber, uint32_t sourceId, uint32_t networkId);
  int32_t HasStation(uint32_t stationId);
  // The station's map, or null.
  ApgChannelMap* FindStation(uint32_t stationId);
  // Inserts [start, end] into the station's list, making the station when missing.
  void AddInterval(uint32_t stationId, const ZelTime& start, const ZelTime& end);
  // Subtracts [start, end]; nothing when the station is missing.
  void RemoveInterval(uint32_t stationId, const ZelTime& start, const ZelTime& end);
  // Trims every station's list to now.
  void Advance(const ZelTime& now);
  // Empties every list; the stations stay.
  void Clear();
  // Logs the station's list, or that it is missing.
  void DumpStation(uint32_t stationId);

  int32_t StationCount() const { return stationsM.Count(); }
  const char* Name() const { return nameM ? nameM->Utf8() : ""; }
  ZelLogger* Logger() const { return loggerM.get(); }

  ref<ZelString> nameM;
  using Stations = ZelHashTableOfCores<uint32_t, ApgChannelMap>;
  Stations stationsM;
  // Reset and counted by the owner.
  uint32_t nCounterM = 0;
  ref<ZelLogger> loggerM;
};
