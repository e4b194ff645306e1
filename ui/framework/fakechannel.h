#pragma once
// A placeholder channel-list entry for a channel the lineup lacks (a number
// typed on the remote, a channel tuned off the lineup), so that it can be
// recorded: a station named by its input and number, and a channel for it.
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbChannelListItem;
class ZelMempool;

// In a retried job. *out: the new (or found) entry, null on failure;
// errDbNotFound on a unit with a digital satellite tuner.
ZelStatus CreateFakeChannel(ZelMempool* pool, const DbChannelListItem* wanted, ref<DbChannelListItem>* out);
