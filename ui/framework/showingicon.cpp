// The icon of a recording by its state and presentation behaviour.
#include "ui/framework/showingicon.h"

#include "db/cache/dbcached.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "runtime/zellog.h"

namespace {

// Null until a test is registered; until then flag 0x20 has no effect and the behaviour rules
// alone decide.
ShowingIconRecordingTest gRecordingTest = nullptr;

// A rule matches only when the presentation is equal and the caller passed its flag: presentation
// 9 with 0x10 gives 0xc0033, but with 0x08 alone it gives 0.
struct Rule {
  int32_t presentation;
  uint32_t flag;
  RmId icon;
};
constexpr Rule kRules[] = {{3, 0x40, 0xc0032}, {2, 0x10, 0xc0011}, {9, 0x10, 0xc0033},
                           {1, 0x08, 0xc0012}, {10, 0x08, 0xc0033}, {6, 0x04, 0xc0019}};

}  // namespace

void SetShowingIconRecordingTest(ShowingIconRecordingTest test) { gRecordingTest = test; }
ShowingIconRecordingTest GetShowingIconRecordingTest() { return gRecordingTest; }

ZelStatus GetShowingIcon(const DbRecording* recording, uint32_t flags, RmId* icon) {
  *icon = 0;
  if (!recording || !flags) return kZelOk;
  // Tested first, so a running recording gets its icon before any database fetch and whatever its
  // behaviour is.
  if ((flags & kShowingIconRecordingNow) && gRecordingTest && gRecordingTest(recording)) {
    *icon = 0xc0016;
    return kZelOk;
  }
  // A caller passing 0x20 alone ends here, without touching the database.
  if (!(flags & kShowingIconBehaviorFlags)) return kZelOk;
  ref<DbRecordingBehavior> behavior;
  if (ZelStatus s = recording->GetRecordingBehaviorObject(&behavior)) {
    ZelLog(0, prierr, "ContextMgr", "Icon err %s line %d", ZelErrorName(s), __LINE__);
    return s;
  }
  int32_t state = recording->GetState();
  if (state != 3 && state != 6 && state != 7) return kZelOk;
  int32_t p = behavior->GetPresentationBehavior();
  for (const Rule& r : kRules) {
    if (r.presentation == p && (flags & r.flag)) {
      *icon = r.icon;
      break;
    }
  }
  return kZelOk;
}
