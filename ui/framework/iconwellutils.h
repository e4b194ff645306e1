#pragma once
// The channel banner's icon-well entries this framework supplies: the task
// codes of the lock and mail icons and the mail icon's description.
#include <cstdint>

#include "runtime/zelcore.h"
#include "src/data/resource/resources.h"

class ZelMempool;
class ZelString;

constexpr RmId kRmMailNew = 0x2027c;
constexpr RmId kRmMailNewSuffix = 0x2027e;
constexpr RmId kRmMailNone = 0x2027d;

class IconWellUtils {
 public:
  static int32_t LockGetTask();
  static int32_t MailGetTask();
  // A new text in pool (the banner's): new mail on the message board or,
  // with an access card, in the card's e-mail.
  static void MailGetDescriptionText(ref<ZelString>* out, ZelMempool* pool);
};
