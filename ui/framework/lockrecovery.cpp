// The recovery code. The secret never leaves its file, and neither the key
// nor a code is ever logged.
#include "ui/framework/lockrecovery.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kelupath.h"
#include "runtime/zellog.h"
#include "runtime/zelrandom.h"
#include "runtime/zelstring.h"
#include "runtime/zelwrite.h"

namespace {

constexpr size_t kKeyBytes = 32;

bool ReadKey(const std::string& path, std::string* key) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[kKeyBytes];
  ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  if (n != static_cast<ssize_t>(kKeyBytes)) return false;
  key->assign(buffer, kKeyBytes);
  return true;
}

}  // namespace

int32_t LockRecoveryCodeFor(const std::string& key, const char* serial, const ZelTime& now) {
  int32_t second, minute, hour, month, weekday, mday, year;
  now.ToCalendar(&second, &minute, &hour, &month, &weekday, &mday, &year);
  char message[96];
  int n = snprintf(message, sizeof message, "%s|%04d%02d%02d", serial ? serial : "", year, month + 1, mday);
  if (n < 0) n = 0;
  if (n >= static_cast<int>(sizeof message)) n = sizeof message - 1;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message),
       static_cast<size_t>(n), digest, &length);
  uint32_t word = (uint32_t{digest[0]} << 24) | (uint32_t{digest[1]} << 16) | (uint32_t{digest[2]} << 8) | digest[3];
  return static_cast<int32_t>(1000 + word % 9000);
}

bool LockRecoveryKey(std::string* key) {
  std::string path = KeluPath(kLockRecoveryKeyPath);
  if (ReadKey(path, key)) return true;
  std::string folder = path.substr(0, path.rfind('/'));
  KeluMakeDirs(folder);
  // Written aside and linked in whole: a power cut while writing must not
  // leave a short key that every later start would refuse.
  std::string aside = path + ".XXXXXX";
  int fd = mkstemp(aside.data());
  if (fd < 0) {
    ZelLog(0, priwarn, "User", "lock recovery key unavailable: %s", strerror(errno));
    return false;
  }
  char buffer[kKeyBytes];
  ZelReadRandom(buffer, sizeof buffer);
  bool ok = fchmod(fd, 0600) == 0 && ZelWriteAll(fd, buffer, sizeof buffer) && fsync(fd) == 0;
  close(fd);
  if (ok && link(aside.c_str(), path.c_str()) != 0) {
    // Another thread made it first, or a short key was left behind: a
    // readable key wins, a short one is replaced.
    if (errno == EEXIST && ReadKey(path, key)) {
      unlink(aside.c_str());
      return true;
    }
    ok = rename(aside.c_str(), path.c_str()) == 0;
  }
  unlink(aside.c_str());
  if (!ok) {
    ZelLog(0, priwarn, "User", "lock recovery key not written");
    return false;
  }
  key->assign(buffer, kKeyBytes);
  return true;
}

void GetLockRecoveryCode(ZelMempool* pool, ref<ZelString>* out) {
  *out = nullptr;
  const char* setting = getenv(kLockRecoverySetting);
  if (setting && strcmp(setting, "0") == 0) return;
  std::string key;
  if (!LockRecoveryKey(&key)) return;
  ZelTime now;
  now.Now();
  ZelString::Format(out, pool, "%d", LockRecoveryCodeFor(key, getenv("SerialNumber"), now));
}
