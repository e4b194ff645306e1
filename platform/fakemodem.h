#pragma once
// A fake modem on a pseudo-terminal, its own process: KeluPath("/dev/cua1")
// is a link to the terminal's far end. In command mode it answers the
// card's init string "ATS6=2S7=30S8=2S9=6S10=7S11=70%C0&D2+MS=V22B" and a
// bare "AT" with "OK", any other command with "ERROR", and a dial ("ATD",
// then "T" or "P") with the reply of the first table entry whose number ends
// the dialled text ("NO CARRIER" for none). A reply whose last line starts
// with "CONNECT" raises the carrier: from then on every byte is echoed,
// until DTR is dropped (platform/modemlines.h). Lines end at CR or LF; each
// reply line is sent with "\r\n".
//
// With a profile it also plays the service modem's dialogue: "ATZ", "ATI3"
// (the profile's identification), the line voltage "AT-TRV", register 7
// ("AT!0007m" then a value and a blank; "AT!0007" reads it), the set-up
// commands, "AT-TTE" (OK or ERROR), "AT&V1&V2" statistics, and after a
// connect the terminal server's "login:", "Password:" and "PPP" before data.
// "+++" in data mode returns to command mode; "ATH" drops the carrier.
// An external modem serves "/dev/ttyQSV" in place of a serial peer; its
// control socket stays beside "/dev/cua1".
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct KeluModemDial {
  std::string number;
  // Lines separated by "\n"; "" answers nothing at all.
  std::string reply;
};

struct KeluModemProfile {
  std::string ident = "P2109";  // the ATI3 line; "" answers ERROR
  int voltage = 48;             // AT-TRV
  uint32_t register7 = 0;       // bit 0 set: the line is taken
  bool tteOk = true;            // AT-TTE with the box's threshold
  bool login = true;            // the terminal server prompts after CONNECT
  bool external = false;        // on "/dev/ttyQSV" (dial code 3) instead
};

// Control requests on KeluPath("/dev/cua1") + ".lines": words {op, a, b, 0};
// replies {result, w1, w2, w3}, then a payload.
enum KeluModemControl : uint32_t {
  kModemCtlStop = 1,
  kModemCtlLineStatus = 2,   // w1: the status word (bit 0 carrier)
  kModemCtlClearLines = 3,   // b: the lines to clear (DTR drops the carrier)
  kModemCtlCommandCount = 4, // w1: command lines received
  kModemCtlCommand = 5,      // a: index; payload: the line
  kModemCtlWaitCommands = 6, // a: count, b: milliseconds; result 0 once reached
  kModemCtlLineStatusInterrupt = 7,  // a: the value; kept as the command "0x545E <a>"
};

// Starts the modem under the current KELU_ROOT with its dial table; its pid
// once the port exists, or -1. The modem is a fresh image of the calling
// program (its own start, not a copy of the caller's threads and locks) and
// ends with its parent.
pid_t KeluFakeModemStart(const std::vector<KeluModemDial>& table);
// The same, playing the service modem's dialogue of `profile`.
pid_t KeluFakeModemStart(const std::vector<KeluModemDial>& table, const KeluModemProfile& profile);
// Stops it and reaps it; the port link is gone after.
void KeluFakeModemStop(pid_t pid);
// One control request; false when the modem does not answer.
bool KeluFakeModemControl(const uint32_t words[4], std::vector<uint8_t>* reply);
// The command lines the modem received, oldest first.
std::vector<std::string> KeluFakeModemCommands();
// Waits until the modem received `count` command lines; false after `ms`.
bool KeluFakeModemWaitCommands(uint32_t count, uint32_t ms);
