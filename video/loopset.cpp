// Loop sets: loading the graph, finding the transitions between two points,
// and the clip lists of a lead-in, a state change and a follow-on.
#include "video/loopset.h"

#include <initializer_list>

#include "db/cache/dbjob.h"
#include "db/schema/dbaudiobackground.h"
#include "db/schema/dbaudiobackgrounditem.h"
#include "db/schema/dbloopset.h"
#include "db/schema/dbloopsetclip.h"
#include "media/clips/mediaclip.h"
#include "mfs/fsfile.h"
#include "mfs/tmtrans.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

// File queries that mean the file is there but busy.
bool FBusyStatus(ZelStatus s) {
  // Any other failure makes FMediaClipHasFiles treat the file as missing.
  return s == 0x21001 || s == 0x21005 || s == 0x10014 || s == 0x10001 || s == 0x30021 || s == 0x21004;
}

// The same check in a read-only transaction of its own.
int32_t FClipPlayable(ZelMempool* pool, const MediaClip* clip) {
  // Starts at 0, so a job that never reaches the check reports the clip as not playable.
  int32_t ok = 0;
  DbRetryJob(pool, [&]() -> ZelStatus {
    DbReadOnlyTxnGuard guard;
    ok = FMediaClipHasFiles(clip);
    return kZelOk;
  });
  return ok;
}

// Stops at the first clip without its files. An empty list counts as playable, so a missing audio
// background does not fail the check.
int32_t FListPlayable(ZelMempool* pool, const ZelCoreArray& list) {
  for (int32_t i = 0; i < list.Count(); i++)
    if (!FClipPlayable(pool, static_cast<MediaClip*>(list.Get(i).get()))) return 0;
  return 1;
}

// The pointer is borrowed: the shackle in the array holds the reference, so it must not be used
// after the array is emptied.
MediaClip* ClipOf(const ZelCoreArray& shackles, int32_t i) {
  return static_cast<LoopSet::VideoShackle*>(shackles.Get(i).get())->pClipM.get();
}

}  // namespace

int32_t FMediaClipHasFiles(const MediaClip* clip) {
  // A clip without files is not playable, so a null or empty clip fails here before any file is
  // queried.
  if (!clip || clip->GetFileCount() == 0) return 0;
  for (int32_t i = 0; i < clip->GetFileCount(); i++) {
    ref<ClipFileEntry> entry = clip->GetFile(i);
    if (!entry || entry->GetFsid() == 0) return 0;
    uint8_t type = 0;
    // Queried in the current transaction, so the caller must have one open; FClipPlayable and
    // LoadNoRetry each open a read-only one.
    ZelStatus s = FsFile::GetType(TmTransaction::Current(), entry->GetFsid(), &type);
    if (s == kZelOk && type == FsFile::tyStream) continue;
    // A busy file counts as present, so a clip is not rejected just because its file cannot be
    // examined at this moment.
    if (s != kZelOk && FBusyStatus(s)) continue;
    return 0;
  }
  return 1;
}

// ---- VideoShackle

LoopSet::VideoShackle::VideoShackle(int32_t entrance, int32_t exit, MediaClip* clip)
    : ZelCore(kOwnerMom), nEntranceM(entrance), nExitM(exit), pClipM(clip) {}

LoopSet::VideoShackle::~VideoShackle() = default;

// ---- LoopSet

LoopSet::LoopSet()
    : ZelCore(kOwnerMom),
      loopSetM(DbNullObjId),
      audioBackgroundM(DbNullObjId),
      nAudioPriorityM(0),
      expirationM(0),
      fLoadedM(0),
      nCurrentStateM(-1),
      statesM(Pool(), kOwnerMom),
      transitionsM(Pool(), kOwnerMom),
      portsM(Pool(), kOwnerMom) {}

LoopSet::~LoopSet() = default;

// The audio background, its priority and the expiration keep their values. FPlayable tests the
// loaded flag before the expiration, so an old date has no effect after a reset.
void LoopSet::Reset() {
  fLoadedM = 0;
  nCurrentStateM = -1;
  loopSetM = DbNullObjId;
  statesM.Remove(0, statesM.Count());
  transitionsM.Remove(0, transitionsM.Count());
  portsM.Remove(0, portsM.Count());
}

int32_t LoopSet::GetPortValue(int32_t index) const { return static_cast<int32_t>(portsM.Get(index)); }

// LoadNoRetry begins with a reset, so a retried attempt does not append the states, transitions
// and ports a second time.
ZelStatus LoopSet::Load(const DbObjId& loopSet) {
  ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus { return LoadNoRetry(loopSet); });
  if (s != kZelOk) {
    ZelLog(0, prierr, "Vismora-LoopSet", "Could not load loopset %#lx, err: %s",
           static_cast<unsigned long>(loopSet.idFile), ZelErrorName(s));
    // Drops the states and transitions that a failed attempt had already appended.
    Reset();
  }
  return s;
}

ZelStatus LoopSet::LoadSegmentNoRetry(const DbObjId& id, ref<VideoShackle>* out) {
  ref<DbLoopSetClip> clip;
  ZelStatus s = DbLoopSetClip::Fetch(id, &clip);
  if (s != kZelOk) return s;
  ref<MediaClip> media(new (Pool()) MediaClip());
  s = media->SetFromLoopSetClip(id);
  if (s != kZelOk) return s;
  // One state or transition without its files fails the whole load, because both loops in
  // LoadNoRetry return the first error.
  if (!FMediaClipHasFiles(media.get())) return errLoopSetEmpty;
  *out = new (Pool()) VideoShackle(clip->GetEntrance(), clip->GetExit(), media.get());
  return kZelOk;
}

ZelStatus LoopSet::LoadNoRetry(const DbObjId& id) {
  fLoadedM = 0;
  loopSetM = DbNullObjId;
  Reset();
  if (id == DbNullObjId) return errLoopSetEmpty;
  // Covers all the fetches below as well as the file checks, which use the current transaction.
  DbReadOnlyTxnGuard guard;
  ref<DbLoopSet> set;
  ZelStatus s = DbLoopSet::Fetch(id, &set);
  if (s != kZelOk) return s;
  ZelTime expires(0);
  // A set without an expiration gets day 0, and FPlayable takes a zero time as no expiration.
  expires.FromDaySeconds(set->HasExpiration() ? set->GetExpiration() : 0, 0);
  expirationM = expires;
  for (int32_t i = 0; i < set->GetStateCount(); i++) {
    ref<VideoShackle> segment;
    if ((s = LoadSegmentNoRetry(set->GetState(i), &segment)) != kZelOk) return s;
    statesM.Append(segment.get());
  }
  for (int32_t i = 0; i < set->GetTransCount(); i++) {
    ref<VideoShackle> segment;
    if ((s = LoadSegmentNoRetry(set->GetTrans(i), &segment)) != kZelOk) return s;
    transitionsM.Append(segment.get());
  }
  for (int32_t i = 0; i < set->GetPortCount(); i++) portsM.Append(static_cast<uint32_t>(set->GetPort(i)));
  // Set only after every state, transition and port is in place; the path and list methods rely on
  // this flag before they index the arrays.
  fLoadedM = 1;
  loopSetM = id;
  return kZelOk;
}

// The files are checked again here, since they may have gone since the load. Expiration is
// inclusive: a set whose time equals now is no longer playable.
int32_t LoopSet::FPlayable() {
  if (!fLoadedM) return 0;
  if (expirationM.Value() != 0) {
    ZelTime now;
    now.SetNow();
    if (now.Value() >= expirationM.Value()) return 0;
  }
  for (const ZelCoreArray* list : {&statesM, &transitionsM})
    for (int32_t i = 0; i < list->Count(); i++)
      if (!FClipPlayable(Pool(), ClipOf(*list, i))) return 0;
  return 1;
}

// Gives the index or -1, but the callers only test for presence: paths are searched by the port's
// value, not by its index.
int32_t LoopSet::FindPort(int32_t value) const {
  for (int32_t i = 0; i < portsM.Count(); i++)
    if (static_cast<int32_t>(portsM.Get(i)) == value) return i;
  return -1;
}

// Suppose transition 0 runs from 7 to 8 and transition 1 from 8 to 10. With target 7 and start 10,
// the walk takes transition 1 to reach 8, then transition 0 to reach 7, and returns the files of 1
// before those of 0. Callers read the values backwards to get playing order. The result is 0 both
// when start equals target and when no path exists.
int32_t LoopSet::FindPath(int32_t target, int32_t start, int32_t* values, int32_t limit) {
  // Depth-first, walking transitions backwards from exit to entrance.
  int32_t stack[kLoopSetPathLimit];
  int32_t depth = 0, point = start, next = 0;
  int32_t transitions = transitionsM.Count();
  while (point != target) {
    int32_t found = -1;
    // Starts at next, not 0, so that after a dead end the search goes on with the transitions not
    // yet tried from this point.
    for (int32_t t = next; t < transitions; t++) {
      if (static_cast<VideoShackle*>(transitionsM.Get(t).get())->nExitM == point) {
        found = t;
        break;
      }
    }
    if (found >= 0) {
      // Visited points are not marked, so this limit is also what ends a walk that goes round a
      // cycle.
      if (depth == kLoopSetPathLimit) break;  // too deep: the path so far
      stack[depth++] = found;
      point = static_cast<VideoShackle*>(transitionsM.Get(found).get())->nEntranceM;
      next = 0;
      continue;
    }
    if (depth == 0) return 0;  // no path
    int32_t last = stack[--depth];
    // Stepping back returns to the point the dropped transition was taken from, which is its exit,
    // and resumes with the transition after it.
    point = static_cast<VideoShackle*>(transitionsM.Get(last).get())->nExitM;
    next = last + 1;
  }
  int32_t n = 0;
  for (int32_t i = 0; i < depth; i++) {
    MediaClip* clip = ClipOf(transitionsM, stack[i]);
    // The limit is tested per file, so a transition with several files can be cut off part way,
    // but values is never overrun.
    for (int32_t k = 0; k < clip->GetFileCount() && n < limit; k++)
      values[n++] = static_cast<int32_t>(clip->GetFile(k)->GetFsid());
  }
  return n;
}

// Without an audio background the caller's list is left as it came in. Otherwise it is emptied at
// the start of every attempt, so a retry adds no duplicates, and again if the job fails, so a
// half-built list is not played.
void LoopSet::FinishLists(ZelCoreArray* segments, ZelCoreArray* audio) {
  if (!audioBackgroundM.idFile) return;
  ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
    audio->Remove(0, audio->Count());
    return BuildAudioClips(Pool(), audioBackgroundM, nAudioPriorityM, audio);
  });
  if (s != kZelOk) audio->Remove(0, audio->Count());
  (void)segments;
}

void LoopSet::ComputeLeadIn(const ZelArray* promotion, int32_t port, int32_t state, ZelCoreArray* segments,
                            ZelCoreArray* audio, int32_t* priority) {
  *priority = nAudioPriorityM;
  // The priority is already written at this point, so the caller gets it even when the lists are
  // left untouched.
  if (!fLoadedM) return;
  if (state != 0) ZelLog(0, prierr, "Vismora", "Loopset set to nonzero value (id = %ld)", static_cast<long>(state));
  if (state < 0 || state >= statesM.Count()) return;
  // Gathers plain file ids in playing order: the promotion, the transitions from the port, then
  // the state's own files. The clips are made from them in one pass further down.
  ZelArray ids(Pool(), kOwnerMom);
  if (promotion)
    for (int32_t i = 0; i < promotion->Count(); i++) ids.Append(promotion->Get(i));
  int32_t leadInStart = -1;
  // An unknown port does not stop the lead-in; the state's clips then follow the promotion
  // directly.
  if (FindPort(port) >= 0) {
    int32_t values[kLoopSetPathLimit];
    auto* shackle = static_cast<VideoShackle*>(statesM.Get(state).get());
    int32_t n = FindPath(port, shackle->nEntranceM, values, kLoopSetPathLimit);
    if (n > 0) {
      // Index of the first transition file, after any promotion files: with two promotion ids it
      // is 2. It stays -1 without a path, so no clip matches it below.
      leadInStart = ids.Count();
      for (int32_t i = n - 1; i >= 0; i--) ids.Append(static_cast<uint32_t>(values[i]));
    }
  }
  MediaClip* own = ClipOf(statesM, state);
  for (int32_t k = 0; k < own->GetFileCount(); k++) ids.Append(own->GetFile(k)->GetFsid());
  for (int32_t j = 0; j < ids.Count(); j++) {
    // New clips are made from the ids, so the loop and report flags set here do not touch the
    // clips kept in the graph.
    ref<MediaClip> clip(new (Pool()) MediaClip());
    clip->SetFromStream(ids.Get(j));
    // The first transition clip does not report its switch unless the port is the default one; all
    // the other clips do.
    clip->fReportSwitchM = (j == leadInStart && port != kLoopSetDefaultPort) ? 0 : 1;
    // Only the final clip loops. Looping an earlier one would keep the list from reaching the
    // state.
    if (j == ids.Count() - 1) clip->SetLoop(1);
    segments->Append(clip.get());
  }
  FinishLists(segments, audio);
  // Audio and video are judged separately: a missing audio file empties only the audio list, and
  // the segments can still play.
  if (!FListPlayable(Pool(), *audio)) audio->Remove(0, audio->Count());
  if (!FListPlayable(Pool(), *segments)) segments->Remove(0, segments->Count());
  // GotoState and ComputeFollowOn start their paths from the exit of the state recorded here.
  nCurrentStateM = state;
}

void LoopSet::GotoState(int32_t state, ZelCoreArray* segments, ZelCoreArray* audio, int32_t* priority) {
  *priority = nAudioPriorityM;
  if (!fLoadedM || state == nCurrentStateM) return;
  if (state != 0) ZelLog(0, prierr, "Vismora", "Loopset set to nonzero value (id = %ld)", static_cast<long>(state));
  if (state < 0 || state >= statesM.Count()) return;
  int32_t values[kLoopSetPathLimit];
  int32_t n = 0;
  // Without a valid current state no path is searched, n stays 0 and the list holds only the
  // target state's clip.
  if (nCurrentStateM >= 0 && nCurrentStateM < statesM.Count()) {
    auto* target = static_cast<VideoShackle*>(statesM.Get(state).get());
    auto* current = static_cast<VideoShackle*>(statesM.Get(nCurrentStateM).get());
    // The walk runs back from the target's entrance to the current state's exit, hence the
    // reversed loop below.
    n = FindPath(current->nExitM, target->nEntranceM, values, kLoopSetPathLimit);
  }
  for (int32_t i = n - 1; i >= 0; i--) {
    ref<MediaClip> clip(new (Pool()) MediaClip());
    clip->SetFromStream(static_cast<uint32_t>(values[i]));
    clip->fReportSwitchM = 1;
    segments->Append(clip.get());
  }
  // Unlike the transitions, the state's clip is the graph's own object, so the loop flag set here
  // stays on it.
  MediaClip* own = ClipOf(statesM, state);
  own->SetLoop(1);
  segments->Append(own);
  FinishLists(segments, audio);
  if (!FListPlayable(Pool(), *audio)) audio->Remove(0, audio->Count());
  if (!FListPlayable(Pool(), *segments)) segments->Remove(0, segments->Count());
  nCurrentStateM = state;
}

void LoopSet::ComputeFollowOn(int32_t port, ZelArray* clips) {
  // The list serves as input as well: a caller that passes it empty gets no follow-on. The count
  // must therefore be tested before the list is cleared.
  if (clips->Count() == 0 || !fLoadedM || nCurrentStateM < 0 || nCurrentStateM >= statesM.Count()) {
    clips->Remove(0, clips->Count());
    return;
  }
  clips->Remove(0, clips->Count());
  if (FindPort(port) < 0) return;
  int32_t values[kLoopSetPathLimit];
  auto* current = static_cast<VideoShackle*>(statesM.Get(nCurrentStateM).get());
  // The current exit is the target and the port the start, because the walk goes backwards; the
  // loop below turns the ids into playing order.
  int32_t n = FindPath(current->nExitM, port, values, kLoopSetPathLimit);
  for (int32_t i = n - 1; i >= 0; i--) clips->Append(static_cast<uint32_t>(values[i]));
}

// ---- audio background

static ZelStatus AddAudioItem(ZelMempool* pool, const DbObjId& itemRef, int32_t priority, int32_t loop,
                              ZelCoreArray* out) {
  ref<DbAudioBackgroundItem> item;
  ZelStatus s = DbAudioBackgroundItem::Fetch(itemRef, &item);
  if (s != kZelOk) return s;
  // An item without an audio clip is not an error; it adds nothing and the build goes on.
  if (!item->HasAudioClip()) return kZelOk;
  ref<MediaClip> clip(new (pool) MediaClip());
  if ((s = clip->SetFromSubRecording(item->GetAudioClip())) != kZelOk) return s;
  // The priority travels with the clip as its user value.
  clip->SetUserValue(priority);
  clip->SetLoop(loop);
  clip->fReportSwitchM = 0;
  out->Append(clip.get());
  return kZelOk;
}

// Appends without clearing, so a caller that retries must empty the list inside its job, as
// FinishLists and FAudioBackgroundUsable do.
ZelStatus BuildAudioClips(ZelMempool* pool, const DbObjId& background, int32_t priority, ZelCoreArray* out) {
  if (background == DbNullObjId) return kZelOk;
  ref<DbAudioBackground> set;
  ZelStatus s = DbAudioBackground::Fetch(background, &set);
  if (s != kZelOk) return s;
  // The entering clip is added first and plays once; the looping clip follows it and repeats.
  // Either may be absent.
  if (set->HasEnter() && (s = AddAudioItem(pool, set->GetEnter(), priority, 0, out)) != kZelOk) return s;
  if (set->HasLoop() && (s = AddAudioItem(pool, set->GetLoop(), priority, 1, out)) != kZelOk) return s;
  return kZelOk;
}

int32_t FAudioBackgroundUsable(ZelMempool* pool, const DbObjId& background) {
  if (background == DbNullObjId) return 1;
  // Stays zero when the background has no expiration, and the test below then skips the
  // comparison.
  ZelTime expires(0);
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbAudioBackground> set;
    ZelStatus f = DbAudioBackground::Fetch(background, &set);
    if (f == kZelOk && set->HasExpiration()) expires.FromDaySeconds(set->GetExpiration(), 0);
    return f;
  });
  if (s != kZelOk) return 0;
  ZelTime now;
  now.SetNow();
  if (expires.Value() != 0 && now.Value() >= expires.Value()) return 0;
  ZelCoreArray clips(pool, kOwnerMom);
  // Building the clips with priority 0 is enough here, since the list is only tested for its files
  // and then discarded.
  s = DbRetryJob(pool, [&]() -> ZelStatus {
    clips.Remove(0, clips.Count());
    return BuildAudioClips(pool, background, 0, &clips);
  });
  if (s != kZelOk) return 0;
  // Run after the job has ended, because FListPlayable starts a job with its own transaction for
  // each clip.
  return FListPlayable(pool, clips);
}
