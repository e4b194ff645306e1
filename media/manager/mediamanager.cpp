/*
 * Implements the parts of the media manager that can be written on top of its other virtual calls.
 * A single looped file becomes a list of one for PlayLooped, and Dump walks inputs and outputs
 * through the getters that a derived class supplies. CreateMediaManager builds that derived class,
 * MediaManagerGuts, and hands it out as the abstract type.
 */
#include "media/manager/mediamanager.h"

#include <cstdio>

#include "media/clips/mediaclip.h"
#include "media/manager/mediamanagerguts.h"
#include "media/xfrm/zelmulticache.h"
#include "mfs/fsstream.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/zeldumper.h"
#include "runtime/zelstring.h"

MediaManager::MediaManager(EvtPipeControl* control) : EvtPipeElem(control, "mediamgr") {}

MediaManager::~MediaManager() = default;

namespace {

// The dump section's record: its name.
class MMgrDumpSection : public ZelCore {
 public:
  explicit MMgrDumpSection(const char* name) : ZelCore(kOwnerMom), pNameM(new (Pool()) ZelString(name)) {}
  ref<ZelString> pNameM;
};

}  // namespace

MediaManagerCommon::MediaManagerCommon(EvtPipeControl* control, ZelMempool* pool)
    : MediaManager(control), pCommonPoolM(pool) {
  pDumpSectionM = new (pool) MMgrDumpSection("MediaManager");
}

MediaManagerCommon::~MediaManagerCommon() = default;

ZelStatus MediaManagerCommon::Initialize(ZelCoreArray*, const ZelTime&) { return 0; }

ZelStatus MediaManagerCommon::CreateStream(int32_t sizeKb, uint32_t* fsid) {
  // Records are 128 KiB and the division rounds down: 1000 KB gives 7 records, or 896 KB, and less
  // than 128 gives 0.
  uint32_t records = static_cast<uint32_t>(sizeKb / 128);
  return FsStream::Create(TmTransaction::Current(), 0x20000, &records, fsid);
}

ZelStatus MediaManagerCommon::PlayFileLooped(ClipFileEntry* entry, int32_t word0, int32_t word1, int32_t handle,
                                             int32_t out) {
  // The list lives on this stack frame, so PlayLooped must not keep the pointer after it returns.
  // A null entry leaves the list empty, and PlayLooped decides what to answer.
  ZelCoreArray files(pCommonPoolM, kOwnerMom);
  if (entry) files.Append(entry);
  return PlayLooped(&files, word0, word1, handle, out);
}

void MediaManagerCommon::Dump(ZelDumper* dumper) {
  static const char* const kFlags[] = {"FALSE", "TRUE"};
  int32_t inputs = GetInputCount();
  dumper->DumpInt("nInput", inputs);
  for (int32_t i = 0; i < inputs; i++) {
    // Sixteen bytes hold "input", the ten digits of the largest index and the end mark.
    char name[16];
    snprintf(name, sizeof name, "input%d", i);
    dumper->Begin(name);
    ZelMultiClipPositionReport report(pCommonPoolM);
    GetInputInfo(&report, i);
    dumper->DumpEnum("fRecord", report.fRecordM, kFlags, 2);
    dumper->DumpInt("iPlayClip", report.iPlayClipM);
    dumper->DumpTime("playTime", report.playTimeM);
    dumper->DumpInt("iRecordClip", report.iRecordClipM);
    dumper->DumpTime("recordTime", report.recordTimeM);
    dumper->DumpInt("nClip", report.aItemsM.Count());
    for (int32_t c = 0; c < report.aItemsM.Count(); c++) {
      // The cast is unchecked: GetInputInfo must put nothing but position items in this list.
      auto* item = static_cast<ZelMultiClipPositionInfoItem*>(report.aItemsM.Get(c).get());
      snprintf(name, sizeof name, "clip%d", c);
      dumper->Begin(name);
      dumper->DumpInt("fsId", item->nFsIdM);
      dumper->DumpEnum("fWritten", item->fWrittenM, kFlags, 2);
      dumper->DumpTime("minTime", item->tMinM);
      dumper->DumpTime("maxTime", item->tMaxM);
      dumper->DumpTime("projectedMaxTime", item->tProjectedMaxM);
      dumper->End();
    }
    dumper->End();
  }
  int32_t outputs = GetOutputCount();
  dumper->DumpInt("nOutput", outputs);
  for (int32_t o = 0; o < outputs; o++) {
    // Outputs get no section of their own. The two fields repeat in output order, so the first
    // pair belongs to output 0.
    dumper->DumpEnum("fCloseCaptionEnabled", AreCaptionsEnabled(o), kFlags, 2);
    dumper->DumpInt("playSpeed", GetPlaySpeed(o));
  }
}

void CreateMediaManager(ref<MediaManager>* out, ZelMempool* pool, EvtPipeControl* control, EvtPipeElem* videoGuts) {
  *out = new (pool) MediaManagerGuts(pool, control, videoGuts);
}
