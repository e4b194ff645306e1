#pragma once
// The simulated satellite receiver, with its access card inserted: one
// process that serves every node of platform/satdevice.h, and a control
// socket at KeluPath("/dev/.receiver") through which a test plays the card
// and feeds the frame and download sources (testing/cardpeer.h).
//
// What it does with the box's requests:
// - Writes (1), transacts (4), values (3), controls (5) and report
//   intervals (0x8004) on any node are recorded, in order.
// - The card answers by rules: a rule names a 12-bit command and the
//   message to answer with. A written message with a rule puts the answer in
//   the card node's read queue ("/dev/cam2" keeps its own; the tuner's and
//   the other nodes' answers come to "/dev/cam", where the box reads the
//   receiver's messages); a transact gets it in its response buffer. The
//   answer takes the request's cookie (unless the rule keeps its own) and
//   its bit 12. Without a rule, or while the card is silent, a transact
//   waits for a message sent with its cookie, or its time-out. The card
//   answers 0x0A01 with 0x0A02 and 0x0107 with 0x0108 until told otherwise.
// - Reads (2) take the node's queued messages, one message to one read,
//   oldest first, or wait for the next until their time-out.
// - Frames (apg, apg2) and blocks (ddl) pushed by the test are written into
//   the node's area and taken (0x8001, 0x2001) one at a time: a frame taken
//   must be released (0x8002, 0x2002) before the next is taken. The frame
//   statistics (0x8003) are {frames taken, frames dropped}.
// - A guide file (a stream of frames as the receiver delivers them) may be
//   set for a frequency: while the last 0x0102 on "/dev/dtune" carries that
//   frequency, the file plays over and over into the tuner's frame node
//   (bit 12 of the command word: apg2, else apg), at a set rate or as fast
//   as the box takes the frames. The last 0x0602 written to that node
//   filters it: an object passes when an entry names its SCID and network
//   (0xFFFF: any) and its carousel byte AND the entry's mask is not 0. A
//   frequency without a file sends nothing. Each frame played is stamped at
//   its arrival (bytes 8-11: the time base >> 12). At a rate a frame that finds the
//   area full is dropped (and counted); unthrottled, the file waits.
#include <sys/types.h>

#include <cstdint>

// Control requests: frame words {op, node, a, b}, then a payload; replies
// {result, w1, w2, w3}, then a payload.
enum KeluSatControl : uint32_t {
  kSatCtlStop = 1,          // the receiver removes its sockets and ends
  kSatCtlSend = 2,          // node; payload: a card message for the box
  kSatCtlAnswer = 3,        // a: command; b: 1 keeps the rule's own cookie; payload: the answer (none: no rule)
  kSatCtlSilent = 4,        // a: 1 silent, 0 answering
  kSatCtlRecordCount = 5,   // w1: host requests recorded
  kSatCtlRecord = 6,        // a: index; w1 node, w2 request, w3 value; payload: the message
  kSatCtlWaitRecords = 7,   // a: count, b: milliseconds; result 0 once reached, -1 after the wait
  kSatCtlPushFrame = 8,     // node (apg or apg2); payload: the frame
  kSatCtlPushBlock = 9,     // payload: the block's data (the receiver adds the header)
  kSatCtlNodeState = 10,    // node; w1 opens so far, w2 open now, w3 frames or blocks released
  kSatCtlClearRecords = 11,
  kSatCtlGuideFile = 12,    // a: frequency, b: bytes per second (0: unthrottled); payload: the path (none: no file)
};

constexpr char kKeluSatControlPath[] = "/dev/.receiver";

// Starts the receiver in a child process under the current KELU_ROOT and
// answers its pid once every node is listening, or -1. The child ends with
// its parent.
pid_t KeluSatReceiverStart();
// Asks the receiver to stop and reaps it; its node sockets are gone after.
void KeluSatReceiverStop(pid_t pid);
