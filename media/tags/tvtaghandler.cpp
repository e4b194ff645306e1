/*
 * Collects payload packets into one bit buffer and decodes the tag once the announced number has
 * arrived. FirstPacket starts over and sets the expected count; NextPacket appends in strict
 * order, and either one calls Complete on the last packet.
 */
#include "media/tags/tvtaghandler.h"

#include "media/tags/gxtags.h"

TvTagHandler::TvTagHandler() : ZelCore(kOwnerExecutive), nPacketsM(0), nReceivedM(0), nKindM(0), recordM{} {
  pPayloadM = new (Pool()) GXTagBuffer(GXTagBuffer::kCodecCapacity);
}

TvTagHandler::~TvTagHandler() = default;

void TvTagHandler::Reset() {
  pTagM = nullptr;
  pPayloadM->Clear();
  nReceivedM = 0;
  nPacketsM = 0;
  nKindM = 0;
}

void TvTagHandler::FirstPacket(const EvtEvent& event) {
  Reset();
  nReceivedM = 1;
  nPacketsM = event.Byte(26) & 0x3F;
  nKindM = event.Byte(27);
  pPayloadM->PutBytes(kFirstPayloadBits, event.Bytes() + 12);
  recordM.nStreamIdM = event.Word(1);
  recordM.nTimeMsM = event.Word(2);
  recordM.nInputM = event.Byte(26) >> 6;
  if (nReceivedM == nPacketsM) Complete();
}

void TvTagHandler::NextPacket(const EvtEvent& event) {
  // The first packet counts as 1, so nReceivedM is also the number due next. A repeated or skipped
  // packet loses the whole tag.
  if ((event.Byte(27) & 0x3F) != nReceivedM) {
    Reset();
    return;
  }
  // A count from the packet is not bounded by the buffer: a payload past
  // it is not a tag.
  if (pPayloadM->PutBytes(kNextPayloadBits, event.Bytes() + 4) != 0) {
    Reset();
    return;
  }
  nReceivedM++;
  if (nReceivedM == nPacketsM) Complete();
}

void TvTagHandler::Complete() { pTagM = CreateTag(Pool(), nKindM, pPayloadM); }
