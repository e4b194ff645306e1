#pragma once
// The simulated front-panel micro: a process of its own on a pty whose far
// end KeluPath(device) names (the box's "/dev/ttyS0" or its REMOTE_DEVICE).
//
// What it does on the line:
// - 0x43 answers the version packet 0xB0 and the five characters of its
//   version; 0x41 is counted; 0x50+n / 0x60+n light / darken LED n.
// - The falling edge of bit 0x4000 of register word 0 of the capture
//   board's register file (platform/captureboard.h) resets it: LED 0 lit,
//   every other LED dark, a blast in progress dropped.
// - An IR blast: a header 'G', carrier code, body length (low byte first),
//   then the body. Every 4 body bytes but the last it acknowledges the count
//   received (modulo 256); when the body is complete it answers 2 and logs
//   the blast as its durations (a byte, or 0x01 and a 16-bit value low byte
//   first). After 100 ms without a byte mid-blast it reports an underflow
//   (1) and expects the blast again from its header.
// - Key packets the control socket asks for; a held one is sent again every
//   108 ms until its hold ends.
//
// Control socket: KeluPath(device) + ".ctl", SOCK_SEQPACKET, one text
// request per packet, one text answer ("ok ..." or "error ..."):
//   "send <hex bytes> [hold ms]"    a packet (or several), resent while held
//   "status"                        "ok leds=<hex> version=<v> blasts=<n>
//                                    resets=<n> versions=<n> bytes=<n>"
//   "blast <i>"                     "ok carrier=<c> durations=<d,d,...>"
//   "knob underflow <n>"            the next n blasts underflow once, half-way
//   "knob error <hex>"              the next blast gets that error byte half-way
//   "knob lostacks <n>"             the next n acknowledgements are not sent
//   "knob keymid <hex bytes>"       a packet sent half-way through the next blast
//   "knob capture <hex bytes>"      remote data as NEC codes between the
//                                    capture start (0x8530FF00) and end
//                                    (0x8530FE00) codes, the byte in bits 8-15
//   "stop"                          the micro ends
#include <sys/types.h>

#include <string>

constexpr const char* kFrontPanelDevice = "/dev/ttyS0";
constexpr int kFrontPanelResendMs = 108;
// Bit of register word 0 that holds the micro in reset.
constexpr unsigned kFrontPanelResetBit = 0x4000;

// Starts the micro under the current KELU_ROOT; its pid once the line and
// the control socket exist, or -1. It ends with its parent.
pid_t KeluFrontPanelStart(const std::string& device = kFrontPanelDevice, const std::string& version = "1.2.3");
// One control request; the answer, or "" when the micro does not answer.
std::string KeluFrontPanelControl(const std::string& request, const std::string& device = kFrontPanelDevice);
// Asks the micro to stop and reaps it.
void KeluFrontPanelStop(pid_t pid, const std::string& device = kFrontPanelDevice);
// Runs the micro in this process until "stop" (for tools/kelusim); false
// when it cannot start.
bool KeluFrontPanelServe(const std::string& device, const std::string& version);
