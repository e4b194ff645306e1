// Byte images of the records inside card payloads.
#include "satellite/card/camrecords.h"

#include <cstring>

#include "runtime/zelbyteorder.h"

void CamPpvRecordMakeEmpty(uint8_t record[kPpvRecordBytes]) {
  memset(record, 0, kPpvRecordBytes);
  ZelPutBe16(record + kPpvChannel, 0xFFFF);
  ZelPutBe16(record + kPpvStartMonthDay, 0xFFFF);
  ZelPutBe16(record + kPpvStartHourMinute, 0xFFFF);
}

void TransponderParams::Encode(uint8_t out[kTransponderRecordBytes]) const {
  ZelPutBe32(out, frequency);
  ZelPutBe16(out + 4, streamIdA);
  ZelPutBe16(out + 6, streamIdB);
  out[8] = port;
  out[9] = systemCode;
  out[10] = reserved;
  out[11] = connectionType;
  ZelPutBe16(out + 12, pipChannel);
  out[14] = 0;
  out[15] = 0;
}

TransponderParams TransponderParams::Decode(const uint8_t in[kTransponderRecordBytes]) {
  TransponderParams p;
  p.frequency = ZelGetBe32(in);
  p.streamIdA = ZelGetBe16(in + 4);
  p.streamIdB = ZelGetBe16(in + 6);
  p.port = in[8];
  p.systemCode = in[9];
  p.reserved = in[10];
  p.connectionType = in[11];
  p.pipChannel = ZelGetBe16(in + 12);
  return p;
}
