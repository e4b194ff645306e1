/* The thermal monitor's view of the box: the temperature, fan and
 * configuration devices, the system log, sleeping and starting programs.
 * On this host every device is a file under "KELU_ROOT" (see thermdev.c);
 * the monitor itself never knows. C library only. */
#ifndef KELU_THERMAL_THERMDEV_H
#define KELU_THERMAL_THERMDEV_H

#include <stddef.h>
#include <stdint.h>

/* Requests of the fan device. */
#define FAN_IOC_SET_SPEED 0x20004600u
#define FAN_IOC_GET_STATUS 0x40044602u
/* Requests of the configuration device. */
#define KELUCONFIG_IOC_READ 0u
#define KELUCONFIG_IOC_WRITE 1u

/* The configuration device's record: a key and its value. */
struct keluconfig_record {
  uint32_t key;
  uint32_t value;
};

/* Writes the host path of a box path ("/dev/fan") into out (size bytes);
 * answers 0, or -1 when it does not fit. */
int thermdev_path(const char *box_path, char *out, size_t size);

/* Opens a device or file by its box path; a descriptor or -1 (errno set). */
int thermdev_open(const char *box_path, int flags);
/* The device's request on an open descriptor, as ioctl answers: 0, or -1
 * with errno. REQUIRES: fd from thermdev_open. */
int thermdev_ioctl(int fd, unsigned long request, void *argument);
int thermdev_close(int fd);

/* One record to the system log: facility daemon, the process id in the
 * ident, opened and closed around the record. */
void thermdev_syslog(const char *ident, int level, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

/* Sleeps whole seconds (the test clock may stand in, see thermdev.c). */
void thermdev_sleep(unsigned seconds);

/* Runs a program by name through the search path and waits for it. When it
 * cannot be started the child prints "execl returned status %d\n" and ends
 * with that result. argv[0] is the program's name; argv ends with null. */
void thermdev_run(char *const argv[]);

#endif
