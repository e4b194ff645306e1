/* fanwatch: drives the fan from the board temperature and puts the box into
 * a safe state (warning picture, disks asleep, fan at -1) when it overheats.
 * A program of its own that needs nothing but the C library. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include "thermal/thermdev.h"

#define FANC_KEY 0x46414E43u
/* One temperature per byte, split in read_thresholds: 0x4B, 0x46, 0x41, 0x30 give terminal 75,
   critical 70, logging 65 and target 48. */
#define FANC_DEFAULT 0x4B464130u
#define HISTORY_ENTRIES 25

/* Reaching terminal triggers the safe state, critical only raises the log level, logging is where
   messages begin, and target is what the fan control aims at. */
struct thresholds {
  int32_t terminal, critical, logging, target;
};

/* State carried from one step to the next. The integral is kept within imin and imax; the gains
   count in tenths. */
struct controller {
  int32_t last, integral, imin, imax, ki, kp, kd;
};

struct run_params {
  int32_t target, period, kp, ki, kd, imin, imax;
};

static const char *ident_g = "fanwatch";

static struct thresholds read_thresholds(void) {
  /* Starts with the default value, so a device that can't be opened still yields usable
     thresholds. */
  struct keluconfig_record record = {FANC_KEY, FANC_DEFAULT};
  struct thresholds t;
  int fd = thermdev_open("/dev/keluconfig", O_RDWR);
  if (fd < 0) {
    fprintf(stderr, "Couldn't open /dev/keluconfig\n");
  } else {
    if (thermdev_ioctl(fd, KELUCONFIG_IOC_READ, &record) != 0) record.value = FANC_DEFAULT;
    thermdev_close(fd);
  }
  t.terminal = (int32_t)((record.value >> 24) & 0xff);
  t.critical = (int32_t)((record.value >> 16) & 0xff);
  t.logging = (int32_t)((record.value >> 8) & 0xff);
  t.target = (int32_t)(record.value & 0xff);
  return t;
}

/* An unreadable or malformed reading counts as the terminal temperature. */
static int32_t read_temperature(int32_t terminal) {
  /* One byte more than is ever read, for the terminating zero. */
  char data[257];
  int32_t result = terminal;
  int fd = thermdev_open("/proc/therm", O_RDONLY);
  int tries;
  if (fd < 0) return result;
  for (tries = 0; tries < 3; tries++) {
    ssize_t n = read(fd, data, 256);
    /* A plausible reading is 2 to 5 bytes, such as "45" and a line end. Other lengths and read
       errors are tried again, three times in all, before the terminal value stands. */
    if (n >= 2 && n <= 5) {
      char *end;
      long value;
      data[n] = '\0';
      value = strtol(data, &end, 10);
      /* No number at the start: the reading stays the terminal one, not 0
       * (which would slow the fan down). */
      if (end != data) result = (int32_t)value;
      break;
    }
  }
  thermdev_close(fd);
  return result;
}

static void set_fan_speed(int32_t speed) {
  int fd = thermdev_open("/dev/fan", O_RDWR);
  /* A missing fan is not fatal: the monitor loop tries again next period. */
  if (fd < 0) return;
  (void)thermdev_ioctl(fd, FAN_IOC_SET_SPEED, (void *)(intptr_t)speed);
  thermdev_close(fd);
}

static int32_t controller_step(struct controller *c, int32_t target, int32_t reading) {
  int32_t error = reading - target, output;
  /* The limits keep a long hot or cold spell from piling up a sum that would hold the fan at the
     wrong speed long afterwards. */
  c->integral += error;
  if (c->integral > c->imax)
    c->integral = c->imax;
  else if (c->integral < c->imin)
    c->integral = c->imin;
  /* With gains 2, 2, 0, target 48 and a first reading of 55, error and integral are both 7: (14 +
     14) / 10 + 7 = 9. At the upper limit of 50 the integral alone adds 10. */
  output = (c->kp * error + c->ki * c->integral + c->kd * (reading - c->last)) / 10 + 7;
  c->last = reading;
  /* The control loop stays within 7 and 16; the -1 of safe_state goes around this function. */
  if (output > 16) return 16;
  if (output < 7) return 7;
  return output;
}

static void run_tool(const char *a0, const char *a1, const char *a2, const char *a3) {
  /* The last slot is always NULL, and a NULL argument before it ends the list early for shorter
     commands. */
  char *argv[5] = {(char *)a0, (char *)a1, (char *)a2, (char *)a3, NULL};
  thermdev_run(argv);
}

static void safe_state(void) {
  char picture[4096], hda[4096], hdb[4096];
  const char *rt = getenv("ZEL_RTPRI");
  struct sched_param param;
  /* Real-time priority puts the steps below ahead of ordinary processes on a busy box. A refusal
     is logged and the steps still run. */
  param.sched_priority = 24;
  /* Tests and CI switch real-time classes off with "none". */
  if (!(rt && strstr(rt, "none")) && sched_setscheduler(0, SCHED_FIFO, &param) != 0)
    thermdev_syslog(ident_g, LOG_WARNING, "can't set FIFO priority to 24, err = %d\n", errno);
  /* All paths are made before the first tool starts, so the sequence is not left half done for
     want of one. */
  if (thermdev_path("/tvbin/flames.png", picture, sizeof picture) != 0 ||
      thermdev_path("/dev/hda", hda, sizeof hda) != 0 || thermdev_path("/dev/hdb", hdb, sizeof hdb) != 0)
    return;
  run_tool("osdwriter", picture, "-share", NULL);
  /* The standby timeouts come before -Y, because a sleeping disk would have to be woken to take
     the setting. */
  run_tool("hdparm", "-S", "1", hda);
  run_tool("hdparm", "-S", "1", hdb);
  run_tool("hdparm", "-Y", hda, NULL);
  run_tool("hdparm", "-Y", hdb, NULL);
  set_fan_speed(-1);
}

static int fan_check(void) {
  int32_t status = 0;
  int result = 0, rc;
  int fd = thermdev_open("/dev/fan", O_RDWR);
  if (fd < 0) {
    printf("Error opening /dev/fan\n");
    return -1;
  }
  /* A signal may interrupt the call; that says nothing about the fan, so it is asked again. */
  do {
    rc = thermdev_ioctl(fd, FAN_IOC_GET_STATUS, &status);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    printf("Error getting fan status\n");
    result = -1;
  } else if (status == 0) {
    printf("Fan is good\n");
  } else if (status == 1) {
    printf("No fan check on this hardware\n");
  } else if (status == 2) {
    printf("Fan is shorted\n");
    result = 1;
  } else if (status == 3) {
    printf("Fan is open\n");
    result = 1;
  }
  thermdev_close(fd);
  return result;
}

/* Adds one history entry; after the 25th logs the first 24 and starts anew. */
static void record_history(char *history, int *entry, int32_t reading) {
  /* Three characters an entry: entry 2 fills 6 to 8. A reading of 7 becomes "07|", and one that
     doesn't fit two digits "**|". */
  char *at = history + *entry * 3;
  if (reading < 0 || reading > 99) {
    at[0] = at[1] = '*';
  } else {
    at[0] = (char)('0' + reading / 10);
    at[1] = (char)('0' + reading % 10);
  }
  at[2] = '|';
  if (++*entry == HISTORY_ENTRIES) {
    /* 24 entries of 3 characters less the last bar make 71. The buffer is then cleared with its
       terminating zero. */
    thermdev_syslog(ident_g, LOG_INFO, "Temperature data: %.71s\n", history);
    memset(history, 0, HISTORY_ENTRIES * 3 + 1);
    *entry = 0;
  }
}

static void monitor(const struct thresholds *t, const struct run_params *p) {
  /* The values go by position, and the struct has ki before kp. */
  struct controller c = {0, 0, p->imin, p->imax, p->ki, p->kp, p->kd};
  char history[HISTORY_ENTRIES * 3 + 1];
  /* One below, so that a reading equal to the logging temperature is reported. From 65 the marker
     starts at 64: 65 is logged, a second 65 is not, 66 is. It never falls, so later messages are
     new peaks. */
  int32_t marker = t->logging - 1;
  /* Rounds between history entries: a period of 30 gives 120, about an hour. */
  int32_t interval = 3600 / p->period;
  int entry = 0;
  uint32_t counter = 0;
  memset(history, 0, sizeof history);
  for (;;) {
    int32_t reading = read_temperature(t->terminal);
    set_fan_speed(controller_step(&c, p->target, reading));
    if (reading > marker) {
      marker = reading;
      thermdev_syslog(ident_g, reading > t->critical ? LOG_CRIT : LOG_INFO,
                      "The current board temperature is %d\n", reading);
    }
    /* A sensor that can't be read also leads here, as it counts as terminal. The loop goes on
       afterwards, so the sequence repeats while the reading stays this high. */
    if (reading >= t->terminal) {
      thermdev_syslog(ident_g, LOG_CRIT, "Shut system down because of overtemp (%dC)\n", reading);
      /* Pending writes go out, with five seconds to settle, before the disks are put to sleep. */
      sync();
      thermdev_sleep(5);
      safe_state();
    }
    thermdev_sleep((unsigned)p->period);
    if (counter % (uint32_t)interval == 0) record_history(history, &entry, reading);
    counter++;
  }
}

int main(int argc, char **argv) {
  struct thresholds t;
  struct run_params p;
  if (argc > 0 && argv[0]) ident_g = argv[0];
  if (argc > 1 && strcmp(argv[1], "-terminate") == 0) {
    safe_state();
    return 0;
  }
  /* The mask turns the -1 of a failed check into exit status 255. */
  if (argc > 1 && strcmp(argv[1], "-fancheck") == 0) return fan_check() & 0xff;
  t = read_thresholds();
  p.target = t.target;
  p.period = 30;
  p.kp = 2;
  p.ki = 2;
  p.kd = 0;
  p.imin = -5;
  p.imax = 50;
  /* Either all seven numbers are given or the defaults stay; another count of arguments changes
     nothing. */
  if (argc == 8) {
    p.target = (int32_t)strtol(argv[1], NULL, 10);
    /* Text without a number gives 0, which the range check below refuses. */
    p.period = (int32_t)strtol(argv[2], NULL, 10);
    p.kp = (int32_t)strtol(argv[3], NULL, 10);
    p.ki = (int32_t)strtol(argv[4], NULL, 10);
    p.kd = (int32_t)strtol(argv[5], NULL, 10);
    p.imin = (int32_t)strtol(argv[6], NULL, 10);
    p.imax = (int32_t)strtol(argv[7], NULL, 10);
  }
  /* The history interval is 3600 / period: outside 1..3600 it would be 0. */
  if (p.period < 1 || p.period > 3600) {
    fprintf(stderr, "fanwatch: the period must be from 1 to 3600 seconds, not %d\n", p.period);
    return 1;
  }
  /* For the printout: monitor takes its target from p. */
  t.target = p.target;
  printf("Terminal temp: %d\nCritical temp: %d\nLogging temp: %d\nTarget temp: %d\n", t.terminal,
         t.critical, t.logging, t.target);
  /* The loop never returns, so text buffered for a pipe or file would otherwise stay unseen. */
  fflush(stdout);
  monitor(&t, &p);
  return 0;
}
