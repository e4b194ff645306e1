// The cable-box dialogue.
#include "input/dctserial.h"

#include <termios.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/commlog.h"
#include "runtime/zelwrite.h"

DctSerial::DctSerial() = default;

void DctSerial::SetObserver(DctLinkObserver* observer) {
  observerM = observer;
  if (observerM) observerM->SetCableLinkState(linkStateM);
}

void DctSerial::SetFirmwareTable(const char* text) {
  std::lock_guard<std::mutex> hold(tableLockM);
  tableM = text ? text : "";
}

void DctSerial::Tune(int32_t channel) {
  if (channel >= 0) pendingTuneM.store(channel);
}

void DctSerial::ApplyTune() {
  int32_t channel = pendingTuneM.exchange(-1);
  if (channel < 0) return;
  if (channel == confirmedM && stateM == kDctIdle) {
    doneM = true;
    changingM = false;
    return;
  }
  // A finished earlier change must not answer for this one.
  doneM = false;
  changingM = true;
  targetM = channel;
  prefixWantedM = true;
  stepUpM = stepDownM = false;
  attemptsM = 0;
}

void DctSerial::SetLine(int discard) {
  if (fdM < 0) return;
  struct termios tio;
  if (tcgetattr(fdM, &tio) != 0) return;
  cfmakeraw(&tio);
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  tcsetattr(fdM, TCSANOW, &tio);
  tcflush(fdM, discard);
}

void DctSerial::Reset() {
  SetLine(TCIOFLUSH);
  ResetLink();
}

int32_t DctSerial::TakeDone() {
  if (!IsLinkUp()) return 1;
  if (!doneM) return 0;
  doneM = false;
  return 1;
}

void DctSerial::SetLinkState(int16_t state) {
  linkStateM = state;
  if (observerM) observerM->SetCableLinkState(state);
}

void DctSerial::OnLinkUp() {
  SetLinkState(kDctLinkUp);
  uint8_t status = kDctMsgStatus;
  if (Send(&status, 1)) SetState(kDctStatusRequested);
}

void DctSerial::OnLinkLost() { SetLinkState(kDctLinkDown); }

void DctSerial::OnLinkClosed() {
  Drop();
  SetLinkState(kDctLinkClosed);
}

void DctSerial::Write(const uint8_t* bytes, int32_t length) {
  if (fdM >= 0) ZelWriteAll(fdM, bytes, static_cast<size_t>(length));
}

void DctSerial::CountError(int32_t index) {
  if (index >= 0 && index < kDelphiErrorCount) errorsM[index]++;
}

void DctSerial::SetRequestResult(bool acknowledged) {
  requestM = acknowledged ? kDctRequestAcknowledged : kDctRequestFailed;
}

bool DctSerial::Send(const uint8_t* payload, int32_t length) {
  if (!SendData(payload, length)) return false;
  requestM = kDctRequestWaiting;
  return true;
}

bool DctSerial::SendKey(uint8_t key) {
  uint8_t message[2] = {kDctMsgKey, key};
  return Send(message, 2);
}

bool DctSerial::SendStep(bool up) {
  if (!SendKey(up ? kDctKeyChannelUp : kDctKeyChannelDown)) return false;
  (up ? stepUpM : stepDownM) = true;
  SetState(kDctStepSent);
  return true;
}

// The working channel's next digit: hundreds, tens, units.
bool DctSerial::SendDigit() {
  static const int32_t kPlace[3] = {100, 10, 1};
  int32_t channel = workingM < 0 ? 0 : workingM;
  if (!SendKey(static_cast<uint8_t>(channel / kPlace[digitM] % 10))) return false;
  digitM++;
  SetState(kDctDigitSent);
  return true;
}

void DctSerial::SetState(int32_t state) {
  // The working channel takes the target only in the idle step, after the
  // prefix: a change is done when the box has the channel that was asked.
  bool reached = confirmedM == workingM && workingM == targetM;
  if (changingM && state == kDctIdle && stateM != kDctIdle &&
      (reached || attemptsM > kDctMaxDirectEntries || (stepUpM && stepDownM))) {
    doneM = true;
    changingM = false;
  }
  stateM = state;
}

void DctSerial::Tick(int32_t elapsedMs) {
  ApplyTune();
  // The line again before the link timers: a reset they send must not be
  // discarded with the stale input.
  if (!IsLinkUp()) SetLine(TCIFLUSH);
  DelphiSerial::Tick(elapsedMs);
  stateTimerM -= elapsedMs;
  reportTimerM -= elapsedMs;
  if (reportTimerM <= 0) {
    reportTimerM = kDctReportPeriodMs;
    Report();
  }
  if (IsLinkUp())
    Step();
  else
    ResetLink();
}

void DctSerial::Report() {
  for (int32_t i = 0; i < kDelphiErrorCount; i++) ZelServiceLog("dct_error", "E=%d C=%d", i + 1, errorsM[i]);
  memset(errorsM, 0, sizeof errorsM);
}

// Idle: the prefix when the version wants it, then the channel, then the
// way to the working channel.
void DctSerial::StepIdle() {
  if (stepUpM && stepDownM) return;
  if (prefixWantedM && flagPM) {
    uint8_t query = kDctMsgPrefixQuery;
    if (Send(&query, 1)) {
      prefixWantedM = false;
      SetState(kDctPrefixQuerySent);
    }
    return;
  }
  workingM = targetM;
  if (confirmedM < 0) {
    uint8_t query = kDctMsgChannelQuery;
    Send(&query, 1);
    return;
  }
  if (attemptsM > kDctMaxDirectEntries) {
    if (confirmedM != workingM) CountError(kDelphiErrGivenUp);
    confirmedM = workingM;
    return;
  }
  if (confirmedM == workingM) return;
  if (workingM - confirmedM == 1 || workingM - confirmedM == -1) {
    SendStep(workingM > confirmedM);
    return;
  }
  digitM = 0;
  if (SendDigit()) attemptsM++;
}

void DctSerial::Step() {
  bool acked = requestM == kDctRequestAcknowledged;
  bool failed = requestM == kDctRequestFailed;
  switch (stateM) {
    case kDctIdle:
      StepIdle();
      return;
    case kDctStatusRequested:
      if (acked) {
        SetState(kDctStatusWait);
        stateTimerM = kDctStatusWaitMs;
      } else if (failed) {
        SetState(kDctIdle);
      }
      return;
    case kDctStatusWait:
      if (stateTimerM <= 0) {
        ApplyTable(kDctSilentVersion);
        SetState(kDctIdle);
      }
      return;
    case kDctStepSent:
    case kDctPrefixQuerySent:
      if (acked) {
        SetState(stateM == kDctStepSent ? kDctReportWait : kDctPrefixWait);
        stateTimerM = kDctReportWaitMs;
      } else if (failed) {
        SetState(kDctIdle);
      }
      return;
    case kDctPrefixWait:
      if (stateTimerM <= 0) {
        uint8_t query = kDctMsgPrefixQuery;
        if (Send(&query, 1)) SetState(kDctPrefixQuerySent);
        stateTimerM = kDctReportWaitMs;
      }
      return;
    case kDctPrefixCommandSent:
      if (!IsWaitingForAck()) SetState(kDctIdle);
      return;
    case kDctDigitSent:
      if (acked) {
        SetState(digitM >= 3 ? kDctReportWait : kDctDigitGap);
        stateTimerM = digitM >= 3 ? kDctReportWaitMs : kDctDigitGapMs;
      } else if (failed) {
        SetState(kDctIdle);
      }
      return;
    case kDctDigitGap:
      if (stateTimerM <= 0 && !SendDigit()) SetState(kDctIdle);
      return;
    case kDctReportWait:
      if (stateTimerM > 0) return;
      if (workingM == confirmedM)
        SetState(kDctIdle);
      else
        SendStep(workingM > confirmedM);
      return;
    default:
      return;
  }
}

bool DctSerial::TableFlagP(const std::string& table, int32_t version) {
  bool flag = false;
  size_t start = 0;
  while (start < table.size()) {
    size_t end = table.find('|', start);
    if (end == std::string::npos) end = table.size();
    std::string entry = table.substr(start, end - start);
    start = end + 1;
    if (entry.size() < 4 || strspn(entry.c_str(), "0123456789") < 4) continue;
    int32_t number = atoi(entry.substr(0, 4).c_str());
    if (number > version) continue;
    flag = entry.find('P', 4) != std::string::npos;
    if (number == version) break;
  }
  return flag;
}

void DctSerial::ApplyTable(int32_t version) {
  std::lock_guard<std::mutex> hold(tableLockM);
  flagPM = TableFlagP(tableM, version);
}

void DctSerial::HandleMessage(const uint8_t* payload, int32_t length) {
  if (length < 1) {
    CountError(kDelphiErrUnknownMessage);
    return;
  }
  switch (payload[0]) {
    case kDctMsgStatus:
      HandleStatus(payload, length);
      return;
    case kDctMsgChannelReport:
    case kDctMsgChannelQuery:
      if (length < 3) break;
      HandleReport(payload[1] << 8 | payload[2]);
      return;
    case kDctMsgPrefixQuery:
      if (length < 2) break;
      if (payload[1] & 1) {
        uint8_t command = kDctMsgPrefixCommand;
        if (Send(&command, 1)) {
          SetState(kDctPrefixCommandSent);
          return;
        }
      }
      SetState(kDctIdle);
      return;
    default:
      break;
  }
  CountError(kDelphiErrUnknownMessage);
}

void DctSerial::HandleStatus(const uint8_t* payload, int32_t length) {
  // A status too short to hold the firmware text is not one: the status
  // wait then runs out and the box counts as the silent version.
  if (length < kDctStatusTextOffset + kDctStatusTextBytes) {
    CountError(kDelphiErrUnknownMessage);
    return;
  }
  const uint8_t* text = payload + kDctStatusTextOffset;
  memcpy(statusTextM, text, kDctStatusTextBytes);
  statusTextM[kDctStatusTextBytes] = '\0';
  SetLinkState(kDctLinkStatus);
  if (observerM) observerM->SetCableBoxInfo(statusTextM, 0);
  int32_t version = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[3] - '0') * 10 + (text[4] - '0');
  ApplyTable(version);
  SetState(kDctIdle);
}

void DctSerial::HandleReport(int32_t channel) {
  if (stateM == kDctIdle && confirmedM == workingM && attemptsM <= kDctMaxDirectEntries) {
    // Changed from elsewhere (the box's own remote): follow it.
    workingM = confirmedM = targetM = channel;
    return;
  }
  if (channel != workingM) {
    if (stepUpM) {
      if (channel < confirmedM || channel > workingM) stepDownM = true;
    } else if (stepDownM) {
      if (channel > confirmedM || channel < workingM) stepUpM = true;
    }
  }
  confirmedM = channel;
  SetState(kDctIdle);
}
