#include "ui/framework/fakechannel.h"

#include <algorithm>

#include "db/cache/dbcached.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbstatus.h"
#include "pvr/recorder/tvdbutil.h"
#include "ui/framework/uitext.h"

ZelStatus CreateFakeChannel(ZelMempool* pool, const DbChannelListItem* wanted, ref<DbChannelListItem>* out) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    *out = nullptr;
    ref<DbChannelList> list;
    if (ZelStatus s = DbGetChannelList(&list)) return s;
    if (!list) return errDbNotFound;
    // The station is named by the input the number is on and by the number.
    int32_t kinds[8] = {};
    const int32_t count = std::min(list->GetSourceCount(), 8);
    for (int32_t i = 0; i < count; i++) kinds[i] = list->GetSourceSignalType(i);
    ref<ZelString> name, callSign;
    SourceLabel(&name, pool, kinds, count, wanted);
    ChannelNumberLabel(&callSign, pool, wanted);
    return TvDbUtil::GetOrCreateFakeChannelNoRetry(list.get(), wanted, name.get(), callSign.get(), out);
  });
}
