// The own-format code record: each command's durations come ready-made,
// so loading copies them and remembers the first carrier and toggle seen.
#include "input/keluformatwave.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/schema/dbirkeluformat.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

constexpr const char* kIdent = "KeluFormatWave";

// Each command row and the attribute it is read from, in loading order:
// where two rows disagree on the carrier or toggle, the first one wins.
struct RowSource {
  int32_t row;
  ZelArray DbIrKeluFormatBaseData::*attribute;
};
using D = DbIrKeluFormatBaseData;
const RowSource kRowSources[] = {
    {0, &D::Dig0M},         {1, &D::Dig1M},        {2, &D::Dig2M},           {3, &D::Dig3M},
    {4, &D::Dig4M},         {5, &D::Dig5M},        {6, &D::Dig6M},           {7, &D::Dig7M},
    {8, &D::Dig8M},         {9, &D::Dig9M},        {16, &D::ChanDownM},      {15, &D::ChanUpM},
    {10, &D::EnterM},       {20, &D::PauseM},      {21, &D::StopM},          {19, &D::PlayM},
    {14, &D::PowerOffM},    {13, &D::PowerOnM},    {12, &D::PowerToggleM},   {22, &D::RecordM},
    {23, &D::PrefixM},      {25, &D::SuffixM},     {18, &D::RecordingDelayM}, {17, &D::SurfingDelayM},
};

}  // namespace

KeluFormatWave::KeluFormatWave()
    : deviceCodeM(10000), deviceTypeM('P'), divisorM(0), loadedM(0), repeatCountM(3), togglePositionM(0) {
  memset(valueCountsM, 0, sizeof valueCountsM);
  memset(entriesM, 0, sizeof entriesM);
  memset(onceM, 0, sizeof onceM);
  memset(repeatM, 0, sizeof repeatM);
}

KeluFormatWave::~KeluFormatWave() { Free(); }

int32_t KeluFormatWave::Carrier() {
  if (divisorM == 0) {
    ZelLog(0, priwarn, kIdent, "Keluformat Carrier Frequency not set.\n");
    return 0;
  }
  return 1843200 / divisorM;
}

int32_t KeluFormatWave::Split(const int32_t (&table)[kRows], int32_t command, const char* operation, int32_t line) {
  int64_t row = std::llabs(static_cast<int64_t>(command));
  if (row >= kRows) {
    ZelLog(0, priwarn, kIdent, "%s::%s(), Line %d ; %d command not found.\n", kIdent, operation, line, command);
    return 0;
  }
  return table[row];
}

int32_t KeluFormatWave::Once(int32_t command) { return Split(onceM, command, "Once", 219); }
int32_t KeluFormatWave::Repeat(int32_t command) { return Split(repeatM, command, "Repeat", 240); }

const uint32_t* KeluFormatWave::Fetch(int32_t* length, int32_t command) {
  *length = 0;
  if (command < 0 || command >= kRows || !entriesM[command]) return nullptr;
  *length = valueCountsM[command] - 4;
  return entriesM[command];
}

int32_t KeluFormatWave::Toggle(int32_t* position) {
  *position = togglePositionM;
  return togglePositionM != 0;
}

ZelStatus KeluFormatWave::Load(int32_t code, char type, int32_t retried) {
  ZelStatus s = MfsDb(code, type, retried);
  if (s) return s;
  deviceCodeM = code;
  deviceTypeM = type;
  loadedM = 1;
  return kZelOk;
}

int32_t KeluFormatWave::GapTicks(int32_t, int32_t ms) { return IrGapCounts(ms); }

void KeluFormatWave::Free() {
  for (int32_t i = 0; i < kRows; i++) {
    ZelFreeToPool(entriesM[i]);
    entriesM[i] = nullptr;
    valueCountsM[i] = onceM[i] = repeatM[i] = 0;
  }
  togglePositionM = 0;
  divisorM = 0;
  loadedM = 0;
}

void KeluFormatWave::CopyRows(const IrValueList (&rows)[kRows]) {
  Free();
  for (const RowSource& source : kRowSources) {
    const IrValueList& list = rows[source.row];
    if (list.count < 4 || !list.values) continue;
    const int32_t entries = list.count - 4;
    const int32_t* v = reinterpret_cast<const int32_t*>(list.values);
    IrClampSplit(2 * static_cast<int64_t>(v[2]), 2 * static_cast<int64_t>(v[3]), entries, &onceM[source.row],
                 &repeatM[source.row]);
    if (togglePositionM == 0 && v[0] != 0) togglePositionM = v[0];
    if (divisorM == 0) divisorM = v[1];
    // One spare entry keeps a row of no durations distinct from no row.
    uint32_t* table = static_cast<uint32_t*>(Pool()->GetSBlock(static_cast<uint32_t>(entries + 1) * 4, kOwnerZel, 0));
    if (!table) {
      ZelLog(0, priwarn, kIdent, "Memory failure in %s::%s(), row %d.\n", kIdent, "CopyRows", source.row);
      onceM[source.row] = repeatM[source.row] = 0;
      continue;
    }
    memcpy(table, list.values + 4, static_cast<size_t>(entries) * 4);
    entriesM[source.row] = table;
    valueCountsM[source.row] = list.count;
  }
}

ZelStatus KeluFormatWave::MfsDb(int32_t code, char, int32_t retried) {
  char path[48];
  snprintf(path, sizeof path, "/Component/Ir/KeluFormat/%d", code);
  auto read = [&]() -> ZelStatus {
    ref<DbIrKeluFormat> object;
    if (ZelStatus s = DbIrKeluFormat::FetchByPath(path, &object)) return s;
    const DbIrKeluFormatBaseData* data = object->Data();
    IrValueList rows[kRows] = {};
    for (const RowSource& source : kRowSources) {
      const ZelArray& a = data->*source.attribute;
      rows[source.row] = {a.Data(), a.Count()};
    }
    CopyRows(rows);
    return kZelOk;
  };
  ZelStatus s = retried ? DbRetryJob(ZelThread::CurrentPool(), read) : read();
  if (s == kZelOk) loadedM = 1;
  return s;
}
