// The reader.
#include "satellite/guide/apgreader.h"

#include <cstdlib>

#include "runtime/zellog.h"
#include "satellite/guide/apgstatus.h"

namespace {
const char kIdent[] = "ApgReader";
}

ApgReader::ApgReader(ApgRunlet* runlet, ApgFrameIter* source, ApgSorter* sorter, ApgExpressionSeam* evaluator,
                     ApgSystemInfo* systemInfo)
    : ZelCore(kOwnerApg),
      runletM(runlet),
      pEvaluatorM(evaluator),
      pSystemInfoM(systemInfo),
      sourceM(source),
      sorterM(sorter) {
  int64_t seconds = getenv("PROCESS_ALL_TOS") ? 0 : 86400;
  timeUpdateIntervalM = ZelTime(seconds * ZelTime::kNsPerSec);
  ZelLog(0, priinfo, kIdent, "Setting timeUpdateInterval to %ld", static_cast<long>(seconds));
}

ApgReader::~ApgReader() = default;

void ApgReader::StartSorter() {
  ZelStatus status = sorterM->Start();
  if (status != kZelOk) ZelLog(0, prierr, kIdent, "Could not start Sorter! err = %s", ApgStatusName(status));
  iterM = new (Pool()) ApgObjectIter(sorterM.get());
  objectCountM = 0;
  stateM = new (Pool()) ApgState(iterM.get(), this, runletM.get(), pEvaluatorM, pSystemInfoM);
  startedM = 1;
}

void ApgReader::Run() {
  if (!startedM) StartSorter();
  iterM->First();
  while (runningM) {
    if (!sorterM->HasFrame()) break;
    lastStatusM = ProcessObject();
    iterM->Next();
  }
}

void ApgReader::Stop() {
  runningM = 0;
  sorterM->SetObserver(nullptr);
}

ZelStatus ApgReader::ProcessObject() {
  const ApgObjectHeader header = iterM->Header();
  if (!header.valid) return errApgHeaderNotLoaded;
  objectCountM++;
  ZelTime now;
  now.SetNow();
  lastIdM = header.object_id;
  lastTypeM = header.object_type;
  lastVersionM = header.object_version;
  lastTimeM = now;
  haveLastM = 1;
  if (header.object_type == kApgTypeRedDye) {
    ZelLog(0, priinfo, kIdent, "Reader detected red dye frame, clearing filters\n");
    sourceM->ClearFilters();
    if (!runletM) return kZelOk;
    runletM->AddMarker(kApgMarkerRedDye, kApgRedDyeObjectId, 0, kApgTypeRedDye);
    return runletM->Status();
  }
  collectorM.Note(header.object_type, now);
  collectorM.objectCount++;
  if (runletM && runletM->IdInfoHolds(header.object_id, header.object_version)) {
    if (pObserverM) pObserverM->ReaderNotify(header, 0);
    collectorM.cacheHits++;
    return errApgAlreadyHeld;
  }
  if (pObserverM) pObserverM->ReaderNotify(header, 1);
  collectorM.cacheMisses++;
  return ParseAndRealize(header);
}

ZelStatus ApgReader::ParseAndRealize(const ApgObjectHeader& header) {
  ApgObject* made = nullptr;
  ZelStatus status = CreateGuideObject(Pool(), header.object_type, header.object_id, header.object_version, &made);
  if (status != kZelOk) return status;
  ref<ApgObject> object(made);
  if (runletM) {
    ref<ApgRunletItem> item;
    status = runletM->NewItem(header.object_id, header.object_version, header.object_type, &item);
    if (status != kZelOk) return status;
    object->SetRunletItem(item.get());
  }
  stateM->nestingM++;
  status = object->Parse(stateM.get());
  stateM->nestingM--;
  if (status != kZelOk) return status;
  status = object->Realize(runletM.get());
  if (status != kZelOk) return status;
  return runletM ? runletM->Status() : kZelOk;
}

void ApgReader::StatusLine() {
  char last[160] = "None";
  if (haveLastM) {
    char when[64];
    lastTimeM.FormatText(when, sizeof when);
    snprintf(last, sizeof last, "id=%ld v=%d type=%s (%s)", static_cast<long>(lastIdM), lastVersionM,
             ApgObjectTypeName(lastTypeM), when);
  }
  ZelLog(0, priinfo, kIdent, "Reader: #%d %ld/%ld last=<%s>", static_cast<int>(objectCountM),
         static_cast<long>(sourceM->FramesTotal()), static_cast<long>(sourceM->FramesDropped()), last);
}

void ApgReader::ApgReaderCollector::Note(uint32_t type, const ZelTime& now) {
  if (type < kApgTypeFirst || type > kApgTypeLast) return;
  PerType& t = types[type - kApgTypeFirst];
  if (t.count > 0) {
    ZelTime d = now - t.last;
    t.average = t.average < ZelTime(1000) ? d : ZelTime((199 * t.average.Value() + d.Value()) / 200);
  }
  t.count++;
  t.last = now;
}

void ApgReader::ApgReaderCollector::Report() {
  ZelLog(0, priinfo, kIdent, "Metrics For: %s", "Reader");
  ZelLog(0, priinfo, kIdent, "    %s : %lu", "Apg Object Count", static_cast<unsigned long>(objectCount));
  ZelLog(0, priinfo, kIdent, "    %s : %lu", "Apg Cache Hit Count", static_cast<unsigned long>(cacheHits));
  ZelLog(0, priinfo, kIdent, "    %s : %lu", "Apg Cache Miss Count", static_cast<unsigned long>(cacheMisses));
  ZelLog(0, priinfo, kIdent, "    %s :", "Reader Details");
  for (uint32_t i = 0; i <= kApgTypeLast - kApgTypeFirst; i++) {
    const PerType& t = types[i];
    if (!t.count) continue;
    ZelLog(0, priinfo, kIdent, "    %6lu : %s", static_cast<unsigned long>(t.count),
           ApgObjectTypeStatName(kApgTypeFirst + i));
    double us = static_cast<double>(t.average.Value()) / 1000.0;
    ZelLog(0, priinfo, kIdent, "           : freq %.2f/sec", us > 0 ? 1000000.0 / us : 0.0);
  }
}
