#include "satellite/guide/apgfilereader.h"

#include "runtime/mempool.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgobjectformat.h"
#include "satellite/guide/apgreader.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/apgsmartsorter.h"
#include "satellite/guide/apgsorter.h"
#include "satellite/guide/evalcontext.h"
#include "satellite/guide/exprseam.h"

uint32_t ApgReadGuideFile(ZelMempool* pool, FILE* file, ApgRunletQueue* runlet, const ApgFileReadOptions& options) {
  ref<ApgFileFrameIter> source = new (pool) ApgFileFrameIter(file);
  source->SetRateLimit(options.bytesPerSecond);
  source->AddFilter(options.scid, options.network, 0xFF);
  if (options.typeCount <= 0)
    for (uint32_t t = kApgTypeFirst; t <= kApgTypeLast; t++) source->AddInterestedType(t);
  for (int32_t i = 0; i < options.typeCount; i++) source->AddInterestedType(options.types[i]);
  ref<ApgSorter> sorter;
  ref<ApgSmartSorter> smart;
  if (options.plainSorter) {
    sorter = new (pool) ApgNonSorter(source.get());
  } else {
    smart = new (pool) ApgSmartSorter(source.get(), 65536);
    sorter = smart.get();
  }
  // Without an evaluator every condition reads as false and wrapped
  // objects would be skipped.
  ApgGuideExprSeam evaluator(pool, runlet ? runlet->SystemInfo() : nullptr, runlet ? runlet->CardInterface() : nullptr);
  ref<ApgReader> reader =
      new (pool) ApgReader(runlet, source.get(), sorter.get(), &evaluator, runlet ? runlet->SystemInfo() : nullptr);
  reader->Run();
  uint32_t objects = reader->ObjectCount();
  reader = nullptr;
  if (smart) smart->Stop();
  if (options.sorterDropped) {
    uint32_t dropped = 0;
    if (smart) {
      const ApgSmartSorter::SorterCollector& c = smart->Collector();
      for (int32_t t = 0; t < ApgSmartSorter::SorterCollector::kTypes; t++) dropped += c.droppedCuzFull[t];
      for (int32_t q = 0; q < kApgQueueCount; q++)
        for (int32_t v = 0; v < kApgQueueCount; v++) dropped += c.byQueue[q][v];
    }
    *options.sorterDropped = dropped;
  }
  return objects;
}
