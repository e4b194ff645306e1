#pragma once
// Card messages of the provider's e-mail (0x03xx).
#include "satellite/card/camcommands.h"
#include "satellite/card/camemail.h"
#include "satellite/card/cammsg.h"

class NewEmail : public CamMsg {
 public:
  explicit NewEmail(const uint8_t* received) : CamMsg(received) {}
  bool IsEmailWaiting() const { return Get8(12) != 0; }
};

class OpenEmail : public CamMsg {
 public:
  OpenEmail() : CamMsg(kCamOpenEmail, 32) {}
};

class CloseEmail : public CamMsg {
 public:
  CloseEmail() : CamMsg(kCamCloseEmail, 32) {}
};

class EmailMessage : public CamMsg {
 public:
  explicit EmailMessage(const uint8_t* received) : CamMsg(received) {}
};

class EmailAvailable : public EmailMessage {
 public:
  explicit EmailAvailable(const uint8_t* received) : EmailMessage(received), nCursorM(0) {}
  uint16_t GetMessageCount() const { return Get16(12); }
  // Reads the record at the cursor into `record` and moves the cursor past
  // it: 0, or 0xFFFF (record untouched) when no whole, valid record is left.
  uint16_t GetNextEmail(EmailMessage_t* record);
  uint32_t Cursor() const { return nCursorM; }

 private:
  uint32_t nCursorM;
};

class DeleteEmail : public CamMsg {
 public:
  explicit DeleteEmail(uint16_t emailId) : CamMsg(kCamDeleteEmail, 32) { Set16(12, emailId); }
  uint16_t GetEmailId() const { return Get16(12); }
};

class DeleteEmailResponse : public CamMsg {
 public:
  DeleteEmailResponse() : CamMsg(kCamDeleteEmailResponse, 32) {}
  explicit DeleteEmailResponse(const uint8_t* received) : CamMsg(received) {}
  uint8_t GetStatus() const { return Get8(12); }
};

class EmailMsgRead : public CamMsg {
 public:
  explicit EmailMsgRead(uint16_t emailId) : CamMsg(kCamEmailMsgRead, 32) { Set16(12, emailId); }
  uint16_t GetEmailId() const { return Get16(12); }
};

class EmailMsgReadResponse : public CamMsg {
 public:
  EmailMsgReadResponse() : CamMsg(kCamEmailMsgReadResponse, 32) {}
  uint8_t GetStatus() const { return Get8(12); }
};
