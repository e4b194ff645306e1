#pragma once
// Card messages of pay-per-view offers and purchases (0x04xx).
#include "satellite/card/camcommands.h"
#include "satellite/card/cammsg.h"
#include "satellite/card/camrecords.h"

constexpr uint32_t kPurchaseKeyBytes = 16;
constexpr uint32_t kPurchaseActionTextBytes = 127;
constexpr uint32_t kPurchaseInfoTextBytes = 100;
constexpr uint32_t kPurchaseResponseTextBytes = 100;
constexpr uint32_t kRetrievePurchasesBytes = 3000;
constexpr uint32_t kRetrievePurchasesMaxRecords = (kRetrievePurchasesBytes - 14) / kPurchaseRecordBytes;

class PayPerView : public CamMsg {
 public:
  PayPerView(uint16_t command, uint32_t size) : CamMsg(command, size) {}
  explicit PayPerView(const uint8_t* received) : CamMsg(received) {}
  // Copies the message's PPV record (100 bytes) into dest, when it has one.
  virtual void GetText(uint8_t* dest) = 0;
  // Writes a completed PPV record back where offers and purchase answers
  // carry it (byte 13); a short message from the card keeps only what fits.
  void PutRecord(const uint8_t* record) { WriteBytes(13, kPpvRecordBytes, record, kPpvRecordBytes); }
};

class HandlePurchaseOffer : public PayPerView {
 public:
  explicit HandlePurchaseOffer(const uint8_t* received) : PayPerView(received) {}
  uint8_t GetOfferType() const { return Get8(12); }
  uint16_t GetDuration() const { return Get16(113); }
  void GetText(uint8_t* dest) override { ReadBytes(13, dest, kPpvRecordBytes); }
  // Prints the offer and its PPV record.
  void Dump();
};

class PurchaseAbort : public CamMsg {
 public:
  explicit PurchaseAbort(const uint8_t* received) : CamMsg(received) {}
};

class PurchaseAction : public PayPerView {
 public:
  // Starts with the empty PPV record.
  PurchaseAction();
  // 1 when the viewer buys an offered program, 0 when the guide buys.
  void SetAction(uint8_t action) { Set8(12, action); }
  uint8_t GetAction() const { return Get8(12); }
  void SetOptions(uint8_t option13, uint8_t option14, uint16_t option15);
  void SetPpvRecord(const uint8_t* record) { WriteBytes(17, kPpvRecordBytes, record, kPpvRecordBytes); }
  void SetOfferValue(uint32_t value) { Set32(117, value); }
  uint32_t GetOfferValue() const { return Get32(117); }
  // The text field is zeroed, then at most 127 bytes copied.
  void SetMessageText(const char* text) { WriteText(121, kPurchaseActionTextBytes, text); }
  // The guide's PIP record: 127 raw bytes, zeros included.
  void SetPipRecord(const uint8_t* record) {
    WriteBytes(121, kPurchaseActionTextBytes, record, kPurchaseActionTextBytes);
  }
  void GetText(uint8_t* dest) override;
};

class PurchaseActionResponse : public PayPerView {
 public:
  PurchaseActionResponse() : PayPerView(kCamPurchaseActionResponse, 216) {}
  explicit PurchaseActionResponse(const uint8_t* received) : PayPerView(received) {}
  uint8_t GetCamStatus() const { return Get8(12); }
  uint8_t GetCaStatus() const { return Get8(113); }
  uint8_t GetProgramStatus() const { return Get8(114); }
  uint8_t GetTapingStatus() const { return Get8(115); }
  // The message text at 116 (at most 100 bytes), NUL-terminated in out.
  uint32_t GetMessageText(char* out, uint32_t capacity) const;
  void GetText(uint8_t* dest) override { ReadBytes(13, dest, kPpvRecordBytes); }
  // Prints the statuses, the text and the PPV record.
  void Dump();
};

class CancelPurchaseFromGuide : public CamMsg {
 public:
  CancelPurchaseFromGuide() : CamMsg(kCamCancelPurchaseFromGuide, 32) {}
  // The key goes to 12-27, then the value to 26-29, over the key's last
  // two bytes.
  void SetPurchase(const uint8_t key[kPurchaseKeyBytes], uint32_t value);
};

class CancelPurchaseResponse : public CamMsg {
 public:
  CancelPurchaseResponse() : CamMsg(kCamCancelPurchaseResponse, 32) {}
  explicit CancelPurchaseResponse(const uint8_t* received) : CamMsg(received) {}
  uint8_t GetStatus() const { return Get8(12); }
};

class RetrievePurchases : public CamMsg {
 public:
  // The purchases screen sends 0xFF.
  explicit RetrievePurchases(uint8_t selector) : CamMsg(kCamRetrievePurchases, 32) { Set8(12, selector); }
  uint8_t GetSelector() const { return Get8(12); }
};

class RetrievePurchasesResponse : public PayPerView {
 public:
  RetrievePurchasesResponse() : PayPerView(kCamRetrievePurchasesResponse, kRetrievePurchasesBytes) {}
  explicit RetrievePurchasesResponse(const uint8_t* received) : PayPerView(received) {}
  uint8_t GetStatus() const { return Get8(12); }
  uint8_t GetRecordCount() const { return Get8(13); }
  // Zero-fills dest (108 bytes) and copies record i when i is below the
  // record count; bytes the message does not hold stay zero. True when i
  // is below the count.
  bool GetPurchase(uint32_t i, uint8_t dest[kPurchaseRecordBytes]) const;
  void GetText(uint8_t*) override {}
};

class CancelPurchaseFromMenu : public CamMsg {
 public:
  CancelPurchaseFromMenu(uint16_t ippvId, uint16_t value) : CamMsg(kCamCancelPurchaseFromMenu, 32) {
    Set16(12, ippvId);
    Set16(14, value);
  }
  uint16_t GetIppvId() const { return Get16(12); }
};

class GetPurchaseInfo : public PayPerView {
 public:
  GetPurchaseInfo() : PayPerView(kCamGetPurchaseInfo, 136) {}
  // As CancelPurchaseFromGuide's key and value.
  void SetPurchase(const uint8_t key[kPurchaseKeyBytes], uint32_t value);
  void SetInfoText(const char* text) { WriteText(30, kPurchaseInfoTextBytes, text); }
  void GetText(uint8_t*) override {}
};

class HandlePurchaseOfferResponse : public CamMsg {
 public:
  explicit HandlePurchaseOfferResponse(uint8_t answer) : CamMsg(kCamHandlePurchaseOfferResponse, 32) {
    Set8(12, answer);
  }
  uint8_t GetAnswer() const { return Get8(12); }
};
