// The compact-format code record: reads the device's key codes and its
// protocol family, and keeps the rows the compiler makes of them.
#include "input/hangoformatwave.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/schema/dbirblastdata.h"
#include "db/schema/dbirformat.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

// Loads a device's key codes and protocol family and keeps one compiled row of pulse durations per
// command. MfsDb reads two stored objects, the first naming the second, and CopyDbData frees the
// old rows and runs the compiler, which gets its tables from NewRowTable and hands results back
// through StoreRow. Fetch, Once and Repeat then answer from the same per-row arrays, with rowsM as
// the limit for a command number.
constexpr const char* kIdent = "HanGoFormatWave";

// The option and outcode pointers are borrowed from the object's own lists, so the result may be
// used only while the object is held.
IrFormatValues FormatValues(const DbIrFormat& f) {
  const DbIrFormatBaseData* d = f.Data();
  IrFormatValues v;
  v.id = f.GetId();
  v.options = d->OptionM.Data();
  v.optionCount = d->OptionM.Count();
  v.outcodes = d->OukcodeM.Data();
  v.outcodeCount = d->OukcodeM.Count();
  v.logic1 = f.GetLogic1();
  v.logic0 = f.GetLogic0();
  v.lead = f.GetLead();
  v.repeat = f.GetRepeat();
  v.end = f.GetEnd();
  v.timedb1 = f.GetTimedb1();
  v.timedb2 = f.GetTimedb2();
  v.timedb3 = f.GetTimedb3();
  v.timedw1 = f.GetTimedw1();
  v.timedw2 = f.GetTimedw2();
  v.word1 = f.GetWord1();
  v.word2 = f.GetWord2();
  return v;
}

IrBlastValues BlastValues(const DbIrBlastData& b) {
  IrBlastValues v;
  v.format = b.GetFormat();
  v.carrier = b.GetCarrier();
  v.syscode = b.GetSyscode();
  v.numRepeats = b.GetNumRepeats();
  v.keyCodes = b.Data()->KeyCodesM.Data();
  v.keyCodeCount = b.Data()->KeyCodesM.Count();
  return v;
}

}  // namespace

// The entry pointers must start null, because Free passes every slot to the pool, including rows
// that were never compiled.
HanGoFormatWave::HanGoFormatWave() : deviceCodeM(100), deviceTypeM('S'), rowsM(kMaxRows), carrierM(0), loadedM(0) {
  memset(countsM, 0, sizeof countsM);
  memset(entriesM, 0, sizeof entriesM);
  memset(repeatStartsM, 0, sizeof repeatStartsM);
  memset(repeatLengthsM, 0, sizeof repeatLengthsM);
}

HanGoFormatWave::~HanGoFormatWave() { Free(); }

int32_t HanGoFormatWave::Once(int32_t command) {
  return command >= 0 && command < rowsM ? repeatStartsM[command] : 0;
}

int32_t HanGoFormatWave::Repeat(int32_t command) {
  return command >= 0 && command < rowsM ? repeatLengthsM[command] : 0;
}

const uint32_t* HanGoFormatWave::Fetch(int32_t* length, int32_t command) {
  *length = 0;
  if (command < 0 || command >= rowsM) {
    ZelLog(0, priwarn, kIdent, "%s::%s(), Line %d ; Invalid Command Request( %d ).\n", kIdent, "Fetch", 225, command);
    return nullptr;
  }
  // A row that has a table but no stored count is treated as having no codes, and the length stays
  // 0.
  if (!entriesM[command] || countsM[command] == 0) return nullptr;
  *length = countsM[command];
  return entriesM[command];
}

int32_t HanGoFormatWave::Toggle(int32_t* position) {
  *position = 0;
  return 0;
}

ZelStatus HanGoFormatWave::Load(int32_t code, char type, int32_t retried) {
  // Code, type and the loaded mark change only after a successful read. A compile that finds no
  // codes is logged but still counts as success here.
  ZelStatus s = MfsDb(code, type, retried);
  if (s) return s;
  deviceCodeM = code;
  deviceTypeM = type;
  loadedM = 1;
  return kZelOk;
}

int32_t HanGoFormatWave::GapTicks(int32_t carrier, int32_t ms) {
  if (carrier == 0) return IrGapCounts(ms);
  // The scale is in thousandths, and 1000 stands in until a compiler exists. At 38000 Hz, 100 ms
  // is 3800 cycles, which a scale of 1000 leaves at 3800.
  const int64_t scale = compilerM ? compilerM->GetScale() : 1000;
  const int64_t cycles = static_cast<int64_t>(carrier) * ms / 1000;
  return static_cast<int32_t>(std::clamp<int64_t>(cycles * scale / 1000, 0, 0xFFFF));
}

void HanGoFormatWave::Free() {
  // Walks all kMaxRows slots, not rowsM: MfsDb may already have lowered rowsM from 27 to 24 while
  // rows 24 to 26 still hold tables.
  for (int32_t i = 0; i < kMaxRows; i++) {
    ZelFreeToPool(entriesM[i]);
    entriesM[i] = nullptr;
    countsM[i] = repeatStartsM[i] = repeatLengthsM[i] = 0;
  }
}

uint32_t* HanGoFormatWave::NewRowTable(int32_t row) {
  if (row < 0 || row >= rowsM) return nullptr;
  ZelFreeToPool(entriesM[row]);
  entriesM[row] = static_cast<uint32_t*>(Pool()->GetSBlockZero(HanGoCode::kRowEntries * 4, kOwnerZel, 0));
  // One failed allocation drops every row, so no partly compiled set is left behind, and the null
  // slot is what the caller gets.
  if (!entriesM[row]) {
    ZelLog(0, priwarn, kIdent, "Memory failure in %s::%s(), Line: %d.\n", kIdent, "CopyDbData", 327);
    Free();
  }
  return entriesM[row];
}

void HanGoFormatWave::StoreRow(int32_t row, int32_t count, int32_t repeatStart, int32_t repeatLength) {
  if (row < 0 || row >= rowsM) return;
  // The count is limited first because the split is clamped against it: count 200, start 100 and
  // length 60 are stored as 128, 100 and 28.
  countsM[row] = std::clamp(count, 0, HanGoCode::kRowEntries);
  IrClampSplit(repeatStart, repeatLength, countsM[row], &repeatStartsM[row], &repeatLengthsM[row]);
}

void HanGoFormatWave::CopyDbData(char type, const IrFormatValues& format, const IrBlastValues& blast) {
  Free();
  rowsM = type == 'C' ? kCableRows : kMaxRows;
  // Made once and kept across loads, since RepeatCount and GapTicks go on reading its results
  // afterwards.
  if (!compilerM) compilerM = new (Pool()) HanGoCode();
  if (compilerM->Prepare(this, format, blast) == 0) ZelLog(0, priwarn, kIdent, "No Codes were found, this is bad.\n");
}

ZelStatus HanGoFormatWave::MfsDb(int32_t code, char type, int32_t retried) {
  if (code > 10000 || (type != 'S' && type != 'C')) {
    ZelLog(0, priwarn, kIdent, "%s::%s(), Line %d: Bad Code Request for IrBlastData/HanGo (%d:%c).\n", kIdent,
           "MfsDb", 372, code, type);
    return errDbNotFound;
  }
  rowsM = type == 'C' ? kCableRows : kMaxRows;
  // Both fetches and the compile sit in one function so that a retry repeats them together;
  // CopyDbData begins by freeing, so a second run starts from empty rows.
  auto read = [&]() -> ZelStatus {
    char path[48];
    snprintf(path, sizeof path, "/Component/Ir/%c/%d", type, code);
    ref<DbIrBlastData> blast;
    if (ZelStatus s = DbIrBlastData::FetchByPath(path, &blast)) return s;
    snprintf(path, sizeof path, "/Component/Ir/Format/%d", blast->GetFormat());
    ref<DbIrFormat> format;
    if (ZelStatus s = DbIrFormat::FetchByPath(path, &format)) {
      ZelLog(0, priwarn, kIdent, "Trouble getting IrFormat %d from mfsdb.\n", blast->GetFormat());
      return s;
    }
    // The two refs keep the objects alive while the compiler reads through the borrowed list
    // pointers.
    CopyDbData(type, FormatValues(*format), BlastValues(*blast));
    return kZelOk;
  };
  return retried ? DbRetryJob(ZelThread::CurrentPool(), read) : read();
}
