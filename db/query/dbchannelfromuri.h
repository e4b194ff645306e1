#pragma once
// Channel lookup by URI: the lineup's surf channel whose station carries
// the URI (a favourite one first), as other processes ask it over the bus.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbChannelListItem;
class ZelMempool;

class DbChannelFromUriApi : public ZelCore {
 public:
  explicit DbChannelFromUriApi(int32_t owner) : ZelCore(owner) {}
  // The channel of the URI (lower case) in *out; errDbNotFound when none.
  virtual ZelStatus Lookup(const char* uri, ref<DbChannelListItem>* out) = 0;
};

class DbChannelFromUriKelu : public DbChannelFromUriApi {
 public:
  // Make with operator new (size, pool).
  DbChannelFromUriKelu();
  // Stations from "/Uri/Station", then the first surf channel of one of
  // them in lineup order, a favourite one before any other. In a job.
  ZelStatus Lookup(const char* uri, ref<DbChannelListItem>* out) override;
};

// The lookup inside the caller's job: *out cleared first; errDbNotFound on
// units that use the satellite guide, which have no lookup. uri may be
// null (empty); it is taken in lower case.
ZelStatus DbChannelFromUriNoRetry(ZelMempool* pool, const char* uri, ref<DbChannelListItem>* out);
// The same in a retried job of its own.
ZelStatus DbChannelFromUri(ZelMempool* pool, const char* uri, ref<DbChannelListItem>* out);
