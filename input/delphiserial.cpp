// The cable box's framed link.
#include "input/delphiserial.h"

#include <cstring>

#include "runtime/zelcrc.h"

namespace {

// Unstuffs line bytes into inM, checks the finished frame and acts on its sequence number, while
// outgoing frames are encoded into outM and leave through Write. ReceiveByte leads to CheckFrame
// and HandleFrame, which answers data, completes a waiting request or resets the link. SendData
// allows one unacknowledged frame at a time and keeps its encoded bytes for Tick to repeat. The
// reset and acknowledgement waits share timerMsM, and the link comes up when the box answers our
// reset.
void Put(DelphiFrame* out, uint8_t byte) {
  out->bytes[out->count++] = byte;
  if (byte == kDelphiDle) out->bytes[out->count++] = kDelphiDle;
}

// Flag in bit 7, own sequence in bits 4 and 5, last received sequence in bits 0 and 1: flag 0x80,
// sequence 1 and received 3 give 0x93.
uint8_t Control(uint8_t flag, uint8_t sequence, uint8_t received) {
  return static_cast<uint8_t>(flag | (sequence & 3) << 4 | (received & 3));
}

}  // namespace

void DelphiEncode(uint8_t type, uint8_t control, const uint8_t* payload, int32_t length, DelphiFrame* out) {
  uint8_t* m = out->message;
  m[0] = type;
  // Counts control, filler and payload, so an empty payload gives 2 and a message of 7 bytes with
  // its CRC. The longest payload, 249, fills the 256-byte message exactly.
  m[1] = static_cast<uint8_t>((length + 2) >> 8);
  m[2] = static_cast<uint8_t>(length + 2);
  m[3] = control;
  m[4] = kDelphiFiller;
  if (length > 0) memcpy(m + 5, payload, static_cast<size_t>(length));
  uint16_t crc = ZelCrc16Kermit(0, m, static_cast<size_t>(5 + length));
  m[5 + length] = static_cast<uint8_t>(crc >> 8);
  m[6 + length] = static_cast<uint8_t>(crc);
  out->crc = crc;
  out->messageLength = 7 + length;
  out->type = type;
  out->flag = control & kDelphiControlAck;
  out->sequence = (control >> 4) & 3;
  out->ackSequence = control & 3;
  out->count = 0;
  out->bytes[out->count++] = kDelphiDle;
  // The message alone is doubled by Put. The framing DLEs around it stay single, which is how the
  // receiver tells them from data.
  for (int32_t i = 0; i < out->messageLength; i++) Put(out, m[i]);
  out->bytes[out->count++] = kDelphiDle;
  out->bytes[out->count++] = kDelphiEtx;
}

void DelphiSerial::ReceiveByte(uint8_t byte) {
  // States 0 and 1 wait for the opening DLE, 2 takes the first message byte, 3 the rest, and 4
  // decides what a DLE inside the message meant.
  switch (receiveStateM) {
    case 0:
    case 1:
      if (byte != kDelphiDle) {
        CountError(kDelphiErrOutsideFrame);
        ResetLink();
        return;
      }
      inM.crc = 0;
      inM.count = 0;
      completeM = false;
      receiveStateM = 2;
      return;
    case 2:
      if (byte == kDelphiEtx || byte == kDelphiDle) {
        CountError(kDelphiErrEmpty);
        receiveStateM = 1;
        return;
      }
      inM.message[inM.count++] = byte;
      receiveStateM = 3;
      return;
    case 3:
      if (byte == kDelphiDle) {
        receiveStateM = 4;
      } else if (inM.count < kDelphiMessageBytes) {
        inM.message[inM.count++] = byte;
      }
      return;
    default:
      if (byte == kDelphiDle) {
        if (inM.count < kDelphiMessageBytes) inM.message[inM.count++] = byte;
        receiveStateM = 3;
      } else if (byte == kDelphiEtx) {
        receiveStateM = 1;
        CheckFrame();
      } else {
        CountError(kDelphiErrEscape);
        receiveStateM = 1;
      }
      return;
  }
}

void DelphiSerial::CheckFrame() {
  // Seven bytes is the least: type, two of length, control, filler and two of CRC.
  if (inM.count <= 6) {
    CountError(kDelphiErrShort);
    return;
  }
  int32_t n = inM.count;
  uint16_t crc = ZelCrc16Kermit(0, inM.message, static_cast<size_t>(n - 2));
  uint16_t sent = static_cast<uint16_t>(inM.message[n - 2] << 8 | inM.message[n - 1]);
  if (crc != sent) {
    CountError(kDelphiErrCrc);
    return;
  }
  inM.crc = crc;
  inM.messageLength = n;
  inM.type = inM.message[0];
  uint8_t control = inM.message[3];
  inM.flag = control & kDelphiControlAck;
  inM.sequence = (control >> 4) & 3;
  inM.ackSequence = control & 3;
  completeM = true;
  HandleFrame(inM);
}

void DelphiSerial::HandleFrame(const DelphiFrame& frame) {
  if (frame.type == kDelphiTypeReset) {
    if (frame.flag && resetSentM) {
      resetSentM = false;
      linkUpM = true;
      OnLinkUp();
    } else {
      ResetLink();
    }
    return;
  }
  if (frame.type != kDelphiTypeData) return;
  // Sequences count modulo 4, and acknowledgements use them up too. With 0 expected, 0 is
  // accepted, 1 is ahead, 3 is a repeat and 2 is out of step.
  if (frame.sequence == expectedM) {
    expectedM = (expectedM + 1) & 3;
    lastReceivedM = frame.sequence;
    if (frame.flag) {
      if (!waitingM) {
        CountError(kDelphiErrAckUnexpected);
        ResetLink();
        return;
      }
      waitingM = false;
      SetRequestResult(true);
      return;
    }
    // Acknowledged first, so data that the handler sends takes the sequence number after the
    // acknowledgement's.
    SendAck();
    HandleMessage(frame.Payload(), frame.PayloadLength());
  } else if (frame.sequence == ((expectedM + 1) & 3)) {
    CountError(kDelphiErrAhead);
    ResetLink();
  } else if (frame.sequence == ((expectedM + 3) & 3)) {
    // The box repeated its last frame: our acknowledgement was lost.
    CountError(kDelphiErrBehind);
    // The repeated message is not handed to HandleMessage a second time.
    SendAck();
  } else {
    CountError(kDelphiErrOutOfStep);
    ResetLink();
  }
}

void DelphiSerial::SendFrame(uint8_t type, uint8_t control, const uint8_t* payload, int32_t length, bool keep) {
  DelphiEncode(type, control, payload, length, &outM);
  // An acknowledgement sent during the wait overwrites outM, so a resend needs its own copy.
  if (keep) {
    memcpy(lastSentM, outM.bytes, static_cast<size_t>(outM.count));
    lastSentLengthM = outM.count;
  }
  Write(outM.bytes, outM.count);
}

void DelphiSerial::SendAck() {
  uint8_t control = Control(kDelphiControlAck, sendSequenceM, lastReceivedM);
  sendSequenceM = (sendSequenceM + 1) & 3;
  SendFrame(kDelphiTypeData, control, nullptr, 0, false);
}

bool DelphiSerial::SendData(const uint8_t* payload, int32_t length) {
  if (waitingM || length < 0 || length > kDelphiMaxPayload) return false;
  uint8_t control = Control(0, sendSequenceM, lastReceivedM);
  sendSequenceM = (sendSequenceM + 1) & 3;
  SendFrame(kDelphiTypeData, control, payload, length, true);
  waitingM = true;
  resendsM = 0;
  timerMsM = kDelphiAckWaitMs;
  return true;
}

void DelphiSerial::ResetLink() {
  OnLinkLost();
  // Keeps stray bytes from sending another reset while one is outstanding; OnLinkLost has still
  // been called.
  if (resetSentM) return;
  linkUpM = false;
  waitingM = false;
  sendSequenceM = 0;
  expectedM = 0;
  lastReceivedM = 3;
  lastSentLengthM = 0;
  resendsM = 0;
  SendFrame(kDelphiTypeReset, 0, nullptr, 0, false);
  resetSentM = true;
  timerMsM = kDelphiResetWaitMs;
}

void DelphiSerial::Drop() {
  linkUpM = false;
  waitingM = false;
  resetSentM = false;
  receiveStateM = 0;
}

void DelphiSerial::Tick(int32_t elapsedMs) {
  if (!resetSentM && !waitingM) return;
  timerMsM -= elapsedMs;
  if (timerMsM > 0) return;
  if (resetSentM) {
    CountError(kDelphiErrResetTimeout);
    // Cleared first, or ResetLink would return before sending the reset again.
    resetSentM = false;
    ResetLink();
    return;
  }
  // The same bytes go out with their old sequence number. Three resends after the first sending
  // make four waits of 1000 ms before giving up.
  if (resendsM < kDelphiMaxResends) {
    CountError(kDelphiErrResend);
    resendsM++;
    Write(lastSentM, lastSentLengthM);
    timerMsM = kDelphiAckWaitMs;
    return;
  }
  CountError(kDelphiErrResendsExhausted);
  linkUpM = false;
  // Cleared before the callback, so that SendData called from it is not refused.
  waitingM = false;
  SetRequestResult(false);
}
