#pragma once
// What the video manager hands the media manager to play: a clip is the
// ordered streams of a recording, a sub-recording, a loop-set clip or one
// bare stream, with the part to play and whether it loops. A clip reader
// pairs a clip with the transform that plays it.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

// One stream of a clip.
class ClipFileEntry : public ZelCore {
 public:
  // Make with operator new(size, pool).
  explicit ClipFileEntry(uint32_t fsid) : ZelCore(kOwnerMom), nFsidM(fsid) {}
  uint32_t GetFsid() const { return nFsidM; }

 private:
  uint32_t nFsidM;
};

class MediaClip : public ZelCore {
 public:
  // Make with operator new(size, pool); Reset.
  MediaClip();
  // Drops the list.
  ~MediaClip() override;

  // Each SetFrom answers its status; a failure leaves what the fetch got
  // (the Load forms Reset on a final failure).
  // Reset, then the recording's streams in a retried job; begin + duration
  // is the end (0: to the end), start is relative to the first stream.
  virtual ZelStatus SetFromRecording(const DbObjId& recording, const ZelTime& begin, const ZelTime& duration,
                                     const ZelTime& startOffset);
  // SetFromSubRecording in a retried job; Reset on a final failure.
  virtual ZelStatus LoadSubRecording(const DbObjId& subRecording);
  // Inside the caller's job: the sub-recording's recording's streams, its
  // offset as begin and begin + duration as end (0 for no duration).
  virtual ZelStatus SetFromSubRecording(const DbObjId& subRecording);
  // SetFromLoopSetClip in a retried job; Reset on a final failure.
  virtual ZelStatus LoadLoopSetClip(const DbObjId& loopSetClip);
  // Inside the caller's job: the clip's sub-recording, or else its stream
  // file with all times 0.
  virtual ZelStatus SetFromLoopSetClip(const DbObjId& loopSetClip);
  // Reset, then the one stream.
  virtual void SetFromStream(uint32_t fsid);
  virtual void SetLoop(int32_t loop) { fLoopM = loop; }
  virtual int32_t GetLoop() const { return fLoopM; }
  virtual void SetUserValue(int32_t value) { nUserValueM = value; }
  virtual int32_t GetUserValue() const { return nUserValueM; }
  virtual const ZelTime& GetBegin() const { return tBeginM; }
  virtual const ZelTime& GetEnd() const { return tEndM; }
  virtual const ZelTime& GetStartOffset() const { return tStartM; }
  // A new reference to entry index, null outside the list.
  virtual ref<ClipFileEntry> GetFile(int32_t index) const;
  virtual const ZelCoreArray& GetFiles() const { return filesM; }
  virtual int32_t GetFileCount() const { return filesM.Count(); }
  // 1 when other (non-null) has the same entries, begin, end, switch report
  // and loop flags; the user value and the recording take no part.
  virtual int32_t Equals(const MediaClip* other) const;
  virtual void GetRecordingRef(uint32_t* objectId, int32_t* subobject) const;
  // No streams, times 0, no loop, user value 0, switch reported, no recording.
  virtual void Reset();

  // Fields in order; the owner sets fReportSwitchM directly.
  ZelCoreArray filesM;
  ZelTime tBeginM;
  ZelTime tEndM;
  ZelTime tStartM;
  int32_t fLoopM;
  int32_t fReportSwitchM;
  int32_t nUserValueM;
  DbObjId refRecordingM;
};

class ClipReader : public ZelCore {
 public:
  // Make with operator new(size, pool). clip: counted; no transform yet.
  explicit ClipReader(MediaClip* clip) : ZelCore(kOwnerMom), pClipM(clip) {}
  // Drops the clip, then the transform.
  ~ClipReader() override;

  // Fields in order.
  ref<ZelCore> pXfrmM;
  ref<MediaClip> pClipM;
};
