/* The thermal devices of this host: files under "KELU_ROOT".
 *   /proc/therm       the temperature as text (the box's own, not the host's /proc)
 *   /dev/fan          every speed set is appended as one decimal line
 *   /dev/fan.status   the fan's status as a decimal; missing: the request fails
 *   /dev/keluconfig   8-byte records, key then value, both big-endian
 * "KELU_TEST_CLOCK_FIFO", when set, names a FIFO from which each sleep takes
 * one byte instead of waiting, so tests step the monitor loop by loop. */
#define _GNU_SOURCE
#include "thermal/thermdev.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kKindOther = 0, kKindFan = 1, kKindConfig = 2 };
enum { kMaxFds = 64 };

/* What each open descriptor of the layer stands for. */
static unsigned char fd_kind_g[kMaxFds];

int thermdev_path(const char *box_path, char *out, size_t size) {
  const char *root = getenv("KELU_ROOT");
  size_t root_len;
  if (!root) root = "";
  root_len = strlen(root);
  while (root_len > 0 && root[root_len - 1] == '/') root_len--;
  if (box_path[0] != '/') root_len = 0;
  if (root_len + strlen(box_path) + 1 > size) return -1;
  memcpy(out, root, root_len);
  strcpy(out + root_len, box_path);
  return 0;
}

int thermdev_open(const char *box_path, int flags) {
  char path[4096];
  int fd;
  if (thermdev_path(box_path, path, sizeof path) != 0) {
    errno = ENAMETOOLONG;
    return -1;
  }
  fd = open(path, flags | O_CLOEXEC);
  if (fd >= 0 && fd < kMaxFds) {
    fd_kind_g[fd] = strcmp(box_path, "/dev/fan") == 0        ? kKindFan
                    : strcmp(box_path, "/dev/keluconfig") == 0 ? kKindConfig
                                                               : kKindOther;
  }
  return fd;
}

static uint32_t read_be32(const unsigned char *p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static int fan_request(int fd, unsigned long request, void *argument) {
  if (request == FAN_IOC_SET_SPEED) {
    char line[24];
    int n = snprintf(line, sizeof line, "%d\n", (int)(intptr_t)argument);
    if (lseek(fd, 0, SEEK_END) < 0 || write(fd, line, (size_t)n) != n) return -1;
    return 0;
  }
  if (request == FAN_IOC_GET_STATUS) {
    char text[32];
    int status_fd = thermdev_open("/dev/fan.status", O_RDONLY);
    ssize_t n;
    if (status_fd < 0) {
      errno = EIO;
      return -1;
    }
    n = read(status_fd, text, sizeof text - 1);
    close(status_fd);
    if (n <= 0) {
      errno = EIO;
      return -1;
    }
    text[n] = '\0';
    *(int32_t *)argument = (int32_t)strtol(text, NULL, 10);
    return 0;
  }
  errno = ENOTTY;
  return -1;
}

static int config_request(int fd, unsigned long request, void *argument) {
  struct keluconfig_record *record = argument;
  unsigned char image[8];
  off_t at = 0;
  if (request != KELUCONFIG_IOC_READ) {
    errno = EPERM; /* the monitor never stores */
    return -1;
  }
  while (pread(fd, image, sizeof image, at) == (ssize_t)sizeof image) {
    if (read_be32(image) == record->key) {
      record->value = read_be32(image + 4);
      return 0;
    }
    at += (off_t)sizeof image;
  }
  errno = ENOENT;
  return -1;
}

int thermdev_ioctl(int fd, unsigned long request, void *argument) {
  int kind = fd >= 0 && fd < kMaxFds ? fd_kind_g[fd] : kKindOther;
  if (kind == kKindFan) return fan_request(fd, request, argument);
  if (kind == kKindConfig) return config_request(fd, request, argument);
  errno = ENOTTY;
  return -1;
}

int thermdev_close(int fd) {
  if (fd >= 0 && fd < kMaxFds) fd_kind_g[fd] = kKindOther;
  return close(fd);
}

static int connect_log(int type) {
  struct sockaddr_un addr;
  int fd;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (thermdev_path("/dev/log", addr.sun_path, sizeof addr.sun_path) != 0) return -1;
  fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, (struct sockaddr *)&addr, sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void thermdev_syslog(const char *ident, int level, const char *format, ...) {
  enum { kDaemonFacility = 24 };
  char record[512], stamp[32];
  time_t now = time(NULL);
  va_list args;
  int header, body, fd;
  size_t len;
  if (!ctime_r(&now, stamp)) strcpy(stamp, "??? ??? ?? ??:??:?? ????\n");
  header = snprintf(record, sizeof record, "<%d>%.15s %.32s[%d]: ", kDaemonFacility | level, stamp + 4,
                    ident, (int)getpid());
  if (header < 0) return;
  va_start(args, format);
  body = vsnprintf(record + header, sizeof record - (size_t)header, format, args);
  va_end(args);
  len = (size_t)header + (body > 0 ? (size_t)body : 0);
  if (len > sizeof record - 1) len = sizeof record - 1;
  fd = connect_log(SOCK_DGRAM);
  if (fd < 0) fd = connect_log(SOCK_STREAM);
  if (fd < 0) return;
  (void)send(fd, record, len + 1, MSG_NOSIGNAL);
  close(fd);
}

void thermdev_sleep(unsigned seconds) {
  static int clock_fd = -1;
  const char *fifo = getenv("KELU_TEST_CLOCK_FIFO");
  char tick;
  if (!fifo) {
    sleep(seconds);
    return;
  }
  if (clock_fd < 0) {
    /* Not blocking in the open: the test may have closed its end before
       the first sleep, and then the read below must see the end. */
    clock_fd = open(fifo, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (clock_fd >= 0) fcntl(clock_fd, F_SETFL, fcntl(clock_fd, F_GETFL) & ~O_NONBLOCK);
  }
  /* The test's end closes the FIFO: no more ticks, so stop for good. */
  if (clock_fd < 0 || read(clock_fd, &tick, 1) != 1) _exit(0);
}

void thermdev_run(char *const argv[]) {
  pid_t pid = fork();
  int status = 0;
  if (pid == 0) {
    int result = execvp(argv[0], argv);
    printf("execl returned status %d\n", result);
    fflush(stdout);
    _exit(result);
  }
  if (pid > 0)
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}
