#pragma once
// The clean-up of the resource bundles the service delivers: the loop sets
// and audio backgrounds under "/Resource". The collector keeps them for
// ever (they are roots), so a bundle whose day of expiry has begun is
// removed here, unless the running software system still lists it.
#include "runtime/zelstatus.h"

class ZelMempool;

class DbRbUtil {
 public:
  // Makes rubbish (Bits bit 0, which takes it out of every directory on
  // commit) each bundle under "/Resource/AudioBackground" and
  // "/Resource/LoopSet" whose Expiration day began before now and that the
  // active software system's resource groups do not list. A bundle without
  // an Expiration, or with 0, is part of the software and stays. 0, or the
  // first failure; when the active resources cannot be read nothing goes.
  // REQUIRES: no transaction in the calling thread.
  static ZelStatus CleanUpRb(ZelMempool* pool);
};
