/*
 * Compares the channels stored in the setup with those of the headend lineups, applies the
 * differences to the database and posts a message listing them. DoUpdates runs the stages in
 * order: GatherCurrent fills currentM, CheckHeadendLineups marks the entries a lineup still
 * carries and puts the channels the setup lacks into headendM, and SortAndReport works through
 * what is left. The two arrays carry the result from stage to stage, so the order cannot change.
 * Entries are copies, not database objects; a channel to be changed is found again by number,
 * source index and station. When a gathering stage ends in errDbNotFound, no channel is touched
 * and the guided-setup message goes out instead.
 */
#include "comm/lineupupdate.h"

#include <algorithm>
#include <string>
#include <vector>

#include "comm/callstatusreporter.h"
#include "comm/commglobals.h"
#include "comm/commlogger.h"
#include "db/cache/dbjob.h"
#include "db/config/dbsetuplineups.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbheadend.h"
#include "db/schema/dblineup.h"
#include "db/schema/dbmessageitem.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "graphics/resourcemanager.h"
#include "runtime/hwcap.h"
#include "runtime/zeltime.h"

namespace {

constexpr int32_t kMaxNumber = 32767;
constexpr int32_t kAntennaSignal = 1;
constexpr const char* kMissingSubject = "Could not find your lineup!";
constexpr const char* kMissingBody =
    "The Kelu Service has detected that the Channel Lineup that you originally selected in Guided Setup is no "
    "longer a valid lineup offered by your cable company. This probably means that your cable company has moved "
    "you to a new lineup. You need to select this new lineup in your Recorder Setup options as soon as possible to "
    "ensure that your scheduled recordings occur correctly. To choose a new lineup, go to \"Messages and Setup\", "
    "choose \"My Preferences\" and then \"Customize Channels\". Next select \"Cable Lineups\", this will display "
    "the lineups currently offered by your cable provider. Select your new lineup from this list, and your Channel "
    "Lineup will automatically be corrected.\n\nThank you for using the Kelu Service!\n\n--The Kelu Team";

// Numbers are compared for equality, so both sides must be capped alike: a channel numbered 40000
// is held as 32767, and FindChannel caps the stored number again to find it.
int32_t Clamped(int32_t number) { return number > kMaxNumber ? kMaxNumber : number; }

// A null resource becomes an empty string, so callers can append the result or take its c_str()
// without a check.
std::string Text(uint32_t id) {
  ref<ZelString> s = RmGetString(id);
  return s ? s->Utf8() : "";
}

// The source's channel with the entry's number, source and station.
ZelStatus FindChannel(DbSignalSource* source, const ChanDataEntry* e, ref<DbChannel>* out) {
  for (int32_t i = 0; i < source->GetChannelCount(); i++) {
    ref<DbChannel> c;
    ZelStatus s = source->GetChannelObject(i, &c);
    if (s != kZelOk) return s;
    if (Clamped(c->GetNumber()) == e->nNumberM && c->GetSourceIndex() == e->nSourceIndexM &&
        c->GetStation() == e->idStationM) {
      *out = c;
      return kZelOk;
    }
  }
  // Coming out of SortAndReport, this status does not lead to the guided-setup message: DoUpdates
  // tests for it before that stage.
  return errDbNotFound;
}

// Fetches the setup anew on each call, so a repeated job attempt works on objects read in that
// attempt. The read itself does not retry; the callers run inside a DbRetryJob that repeats the
// whole body.
ZelStatus SourceOf(int32_t index, ref<DbSignalSource>* out) {
  ref<DbSetup> setup;
  ZelStatus s = GetSetupNoRetry(&setup);
  if (s == kZelOk) s = setup->GetSourceObject(index, out);
  return s;
}

}  // namespace

// Takes the number as given: whoever makes an entry must clamp it first, since the matching counts
// on it.
ChanDataEntry::ChanDataEntry(int32_t number, int32_t sourceIndex, int32_t surf, int32_t record, int32_t favorite,
                             const DbObjId& station)
    : ZelCore(kOwnerCommMisc),
      nNumberM(number),
      nSourceIndexM(sourceIndex),
      nSurfM(surf),
      nRecordM(record),
      nFavoriteM(favorite),
      idStationM(station) {}

LineupUpdate::LineupUpdate(ZelMempool* pool)
    : ZelCore(kOwnerCommMisc),
      currentM(pool, kOwnerCommMisc),
      headendM(pool, kOwnerCommMisc),
      pPoolM(pool),
      pLogM(new (pool) CommLogger("LineupUpdate", 1)) {}

LineupUpdate::~LineupUpdate() = default;

// The two gathering stages are one retried job each. SortAndReport is called outside a job because
// it starts its own for each channel, which is why earlier changes survive a later failure.
ZelStatus LineupUpdate::DoUpdates() {
  pLogM->Notice("Gathering current Channel settings");
  ZelStatus status = DbRetryJob(pPoolM, [&]() -> ZelStatus { return GatherCurrent(); });
  pLogM->Notice("Checking Headend Lineups");
  if (status == kZelOk) status = DbRetryJob(pPoolM, [&]() -> ZelStatus { return CheckHeadendLineups(); });
  // Raised on purpose by CheckSourceLineup, but a database read in either stage that ends in this
  // status leads here as well.
  if (status == errDbNotFound) {
    pLogM->Notice("Sending message to run guided setup");
    return SendLineupMissing();
  }
  pLogM->Notice("Sorting and reporting changes");
  if (status == kZelOk) status = SortAndReport();
  pLogM->Notice("LineupUpdate::DoUpdates() has completed");
  return status;
}

ZelStatus LineupUpdate::GatherCurrent() {
  // A retried attempt starts here again and would otherwise list each channel twice.
  currentM.Remove(0, currentM.Count());
  DbTxnGuard guard;
  ref<DbSetup> setup;
  ZelStatus s = GetSetupNoRetry(&setup);
  for (int32_t i = 0; s == kZelOk && i < setup->GetSourceCount(); i++) {
    ref<DbSignalSource> source;
    if ((s = setup->GetSourceObject(i, &source)) != kZelOk) break;
    for (int32_t k = 0; k < source->GetChannelCount(); k++) {
      ref<DbChannel> c;
      // This leaves the inner loop; the status test in the outer loop's condition then ends that
      // one too.
      if ((s = source->GetChannelObject(k, &c)) != kZelOk) break;
      // The index stored is the source's position in the setup, which SourceOf later uses to fetch
      // the source. FindChannel also needs it to equal the index kept in the channel itself.
      currentM.Append(new (pPoolM) ChanDataEntry(Clamped(c->GetNumber()), i, c->GetSurf(), c->GetRecord(),
                                                 c->GetFavorite(), c->GetStation()));
    }
  }
  return guard.End(s);
}

ZelStatus LineupUpdate::CheckHeadendLineups() {
  headendM.Remove(0, headendM.Count());
  ref<DbSetup> setup;
  ZelStatus s = GetSetupNoRetry(&setup);
  for (int32_t i = 0; s == kZelOk && i < setup->GetSourceCount(); i++) {
    // The check goes first: compared with a lineup that is gone, the source's channels could look
    // deleted, so the run must stop before they are gathered.
    s = CheckSourceLineup(i);
    if (s == kZelOk) s = GatherHeadendChannels(i);
  }
  return s;
}

ZelStatus LineupUpdate::CheckSourceLineup(int32_t index) {
  ref<DbSignalSource> source;
  ZelStatus s = SourceOf(index, &source);
  if (s != kZelOk) return s;
  if (source->GetLineupTypeCount() == 0) return errDbNotFound;
  // A different status from the one above, so a source without a headend ends the update with an
  // error and sends no message.
  if (!source->HasHeadend()) return errDbBadPostalCode;
  // An antenna source needs no particular lineup, as GatherHeadendChannels accepts types 1, 6 and
  // 11 for it whatever the source lists. It must still list at least one type to get past the
  // count test above.
  if (source->GetSignalType() == kAntennaSignal) return kZelOk;
  // The first lineup type alone decides; further types of the source may be absent from the
  // headend.
  int32_t wanted = source->GetLineupType(0);
  // A source of type 20 is satisfied by a headend lineup of type 17. GatherHeadendChannels does
  // not map the type this way but asks FLineupCompanion.
  if (wanted == 20) wanted = 17;
  ref<DbHeadend> headend;
  if ((s = source->GetHeadendObject(&headend)) != kZelOk) return s;
  for (int32_t i = 0; i < headend->GetLineupCount(); i++) {
    ref<DbLineup> lineup;
    if ((s = headend->GetLineupObject(i, &lineup)) != kZelOk) return s;
    if (lineup->GetType() == wanted) return kZelOk;
  }
  pLogM->Notice("LineupType %ld not found in headend", static_cast<long>(wanted));
  return errDbNotFound;
}

// Walks each headend lineup that fits one of the source's types and looks up its channels by
// number, source and station. One found in currentM marks that entry; one found in neither list is
// added to headendM.
ZelStatus LineupUpdate::GatherHeadendChannels(int32_t index) {
  ref<DbSignalSource> source;
  ZelStatus s = SourceOf(index, &source);
  if (s != kZelOk) return s;
  if (!source->HasHeadend()) return errDbBadPostalCode;
  int32_t signalType = source->HasSignalType() ? source->GetSignalType() : 0;
  ref<ZelHwCap> hardware = new (pPoolM) ZelHwCap();
  // With these numbers in use, a station that cannot be fetched or has no FCC number is skipped,
  // so a setup channel for it stays unmatched here.
  bool fccNumbers = signalType == kAntennaSignal && hardware->GetTvStandard() != 1;
  ref<DbHeadend> headend;
  if ((s = source->GetHeadendObject(&headend)) != kZelOk) return s;
  for (int32_t l = 0; l < headend->GetLineupCount(); l++) {
    ref<DbLineup> lineup;
    if ((s = headend->GetLineupObject(l, &lineup)) != kZelOk) return s;
    int32_t type = lineup->GetType();
    if (type == 0) continue;
    // Stops a lineup from being walked twice in a row for the same type: source types 3, 3, 5 are
    // tried as 3 and 5. For an antenna source wanted becomes the lineup's own type each time, so
    // the lineup is walked once however many types the source lists.
    int32_t previous = -1;
    for (int32_t w = 0; w < source->GetLineupTypeCount(); w++) {
      int32_t wanted = source->GetLineupType(w);
      if (signalType == kAntennaSignal) {
        if (type != 1 && type != 6 && type != 11) continue;
        wanted = type;
      }
      if (wanted == previous) continue;
      previous = wanted;
      if (wanted != type && !FLineupCompanion(wanted, type)) continue;
      for (int32_t k = 0; k < lineup->GetChannelCount(); k++) {
        ref<DbChannel> c;
        if ((s = lineup->GetChannelObject(k, &c)) != kZelOk) return s;
        int32_t number = c->GetNumber();
        if (fccNumbers) {
          ref<DbStation> station;
          if (DbStation::Fetch(c->GetStation(), &station) != kZelOk || !station->HasFccChannelNum()) continue;
          number = station->GetFccChannelNum();
        }
        number = Clamped(number);
        bool known = false;
        for (int32_t i = 0; i < currentM.Count() && !known; i++) {
          ChanDataEntry* e = Current(i);
          if (e->nNumberM == number && e->nSourceIndexM == index && e->idStationM == c->GetStation()) {
            e->fMatchedM = 1;
            known = true;
          }
        }
        // Several lineups of a headend can carry the same channel; this search keeps it from being
        // added to the setup more than once.
        for (int32_t i = 0; i < headendM.Count() && !known; i++) {
          ChanDataEntry* e = Headend(i);
          known = e->nNumberM == number && e->nSourceIndexM == index && e->idStationM == c->GetStation();
        }
        if (!known)
          headendM.Append(new (pPoolM) ChanDataEntry(number, index, c->GetSurf(), c->GetRecord(), c->GetFavorite(),
                                                     c->GetStation()));
      }
    }
  }
  return kZelOk;
}

ZelStatus LineupUpdate::SortAndReport() {
  auto dropMatched = [this] {
    // Runs from the end so that a removal does not shift entries still to be visited.
    for (int32_t i = currentM.Count() - 1; i >= 0; i--)
      if (Current(i)->fMatchedM) currentM.Remove(i, 1);
  };
  dropMatched();
  // Channels of stations the guide does not know stay as they are.
  for (int32_t i = 0; i < currentM.Count(); i++) {
    ChanDataEntry* e = Current(i);
    DbRetryJob(pPoolM, [&]() -> ZelStatus {
      ref<DbStation> station;
      ZelStatus s = DbStation::Fetch(e->idStationM, &station);
      // The flag is reused here to mean "leave alone"; the second dropMatched call then takes the
      // entry out of the comparison.
      if (s == kZelOk && !station->HasTmsId()) e->fMatchedM = 1;
      return s == errDbNotFound ? kZelOk : s;
    });
  }
  dropMatched();

  // Called after a change has been saved, in a job of its own, so a failed lookup costs the name
  // in the message and not the change.
  auto callSign = [this](const DbObjId& id) {
    std::string sign;
    DbRetryJob(pPoolM, [&]() -> ZelStatus {
      ref<DbStation> station;
      ZelStatus s = DbStation::Fetch(id, &station);
      if (s == kZelOk) {
        ref<ZelString> text;
        station->GetCallSign(&text);
        sign = text ? text->Utf8() : "";
      }
      return s == errDbNotFound ? kZelOk : s;
    });
    return sign;
  };
  // The padding makes the later text sort follow the numbers up to four digits: "   7" comes
  // before "  12", because a space sorts before a digit.
  auto entryLine = [](int32_t number, const std::string& sign) {
    char text[128];
    snprintf(text, sizeof text, "%4d %s\n", number, sign.c_str());
    return std::string(text);
  };

  std::vector<std::string> added, deleted, moved;
  ZelStatus status = kZelOk;
  while (status == kZelOk && currentM.Count() > 0) {
    // Keeps the entry alive while the raw pointer e is in use.
    ref<ZelCore> hold = currentM.Get(0);
    ChanDataEntry* e = Current(0);
    int32_t renumbered = -1;
    // The same station on the same source under another number counts as moved. With a station on
    // 5 and 9 in the setup and only on 7 in the lineup, 5 becomes 7 and 9 is deleted.
    for (int32_t i = 0; i < headendM.Count() && renumbered < 0; i++)
      if (Headend(i)->idStationM == e->idStationM && Headend(i)->nSourceIndexM == e->nSourceIndexM) renumbered = i;
    if (renumbered >= 0) {
      int32_t to = Headend(renumbered)->nNumberM;
      status = DbRetryJob(pPoolM, [&]() -> ZelStatus {
        DbTxnGuard guard;
        ref<DbSignalSource> source;
        ref<DbChannel> channel;
        ZelStatus s = SourceOf(e->nSourceIndexM, &source);
        if (s == kZelOk) s = FindChannel(source.get(), e, &channel);
        if (s == kZelOk) {
          // Only the number changes, so the viewer's surf, record and favorite settings stay with
          // the channel; deleting and adding it would reset them.
          channel->SetNumber(to);
          s = DbJobSaveObject(channel.get());
        }
        return guard.End(s);
      });
      // Leaves the remaining setup channels untouched, but the additions and the message below
      // still run.
      if (status != kZelOk) break;
      char text[128];
      snprintf(text, sizeof text, "From %4d to %4d %s\n", e->nNumberM, to, callSign(e->idStationM).c_str());
      moved.push_back(text);
      // Left in the list, this channel would be added a second time by the loop over headendM.
      headendM.Remove(renumbered, 1);
    } else {
      status = DbRetryJob(pPoolM, [&]() -> ZelStatus {
        DbTxnGuard guard;
        ref<DbSignalSource> source;
        ref<DbChannel> channel;
        ZelStatus s = SourceOf(e->nSourceIndexM, &source);
        if (s == kZelOk) s = FindChannel(source.get(), e, &channel);
        if (s == kZelOk) {
          source->RemoveChannel(channel.get());
          s = DbJobSaveObject(source.get());
        }
        return guard.End(s);
      });
      if (status != kZelOk) break;
      deleted.push_back(entryLine(e->nNumberM, callSign(e->idStationM)));
    }
    currentM.Remove(0, 1);
  }

  for (int32_t i = 0; i < headendM.Count(); i++) {
    ChanDataEntry* h = Headend(i);
    ZelStatus s = DbRetryJob(pPoolM, [&]() -> ZelStatus {
      DbTxnGuard guard;
      ref<DbSignalSource> source;
      ref<DbStation> station;
      ref<DbChannel> channel;
      ZelStatus r = SourceOf(h->nSourceIndexM, &source);
      if (r == kZelOk) r = DbStation::Fetch(h->idStationM, &station);
      if (r == kZelOk) r = DbChannel::New(source.get(), h->nNumberM, station.get(), &channel);
      if (r == kZelOk) {
        source->AddChannel(channel.get());
        channel->SetSourceIndex(h->nSourceIndexM);
        // A new channel starts with these settings off, whatever the lineup's entry carried.
        channel->SetSurf(0);
        channel->SetRecord(0);
        channel->SetFavorite(0);
        r = DbJobSaveObject(channel.get());
        if (r == kZelOk) r = DbJobSaveObject(source.get());
      }
      return guard.End(r);
    });
    if (s != kZelOk) {
      // One failed addition does not stop the others. The last failure is the one returned,
      // replacing an error from the loop above.
      status = s;
      continue;
    }
    added.push_back(entryLine(h->nNumberM, callSign(h->idStationM)));
  }

  if (added.empty() && deleted.empty() && moved.empty()) {
    pLogM->Notice("No lineup changes were detected");
    // Not necessarily success: the lists are also empty when the first change failed.
    return status;
  }
  // The client process reads no resources otherwise: its texts' group is
  // loaded here (a no-op when the process has a state already); without it
  // each text reads as its number.
  const RmId texts[] = {0x310011};
  if (ZelStatus r = CreateResourceManagerStateLight(pPoolM, texts, 1))
    pLogM->Error("LineupUpdate: no message texts (%s)", ZelErrorName(r));
  std::string body = Text(0x310011);
  struct Section {
    std::vector<std::string>* lines;
    uint32_t heading;
    const char* name;
  } sections[] = {{&added, 0x310014, "Added:"}, {&deleted, 0x310015, "Deleted:"}, {&moved, 0x310016, "Moved:"}};
  for (Section& section : sections) {
    if (section.lines->empty()) continue;
    std::sort(section.lines->begin(), section.lines->end());
    body += Text(section.heading);
    pLogM->Notice("%s", section.name);
    for (const std::string& l : *section.lines) {
      body += l;
      pLogM->Notice("%s", l.c_str());
    }
  }
  body += Text(0x310012);
  ZelStatus sent = SendMessage(Text(0x310013).c_str(), body.c_str(), 1);
  // A failure while changing channels outranks the result of sending the message.
  return status != kZelOk ? status : sent;
}

ZelStatus LineupUpdate::SendLineupMissing() {
  ZelStatus s = SendMessage(kMissingSubject, kMissingBody, 2);
  // Destination 1 gets its copy only once the one for destination 2 is stored.
  if (s == kZelOk) s = SendMessage(kMissingSubject, kMissingBody, 1);
  return s;
}

ZelStatus LineupUpdate::SendMessage(const char* subject, const char* body, int32_t destination) {
  ZelStatus s = DbRetryJob(pPoolM, [&]() -> ZelStatus {
    DbTxnGuard guard;
    ZelTime now;
    now.SetNow();
    int32_t day = 0, seconds = 0;
    now.ToDaySeconds(&day, &seconds);
    ref<DbMessageItem> item;
    ZelStatus r = DbMessageItem::New(day, seconds, &item);
    if (r == kZelOk) {
      item->SetFrom(ref<ZelString>(new (pPoolM) ZelString("The Kelu Service")).get());
      item->SetFromId(1);
      item->SetSubject(ref<ZelString>(new (pPoolM) ZelString(subject)).get());
      item->SetPriority(2);
      // The item expires two weeks after its creation day: made on day 20000, it ends on day
      // 20014.
      item->SetExpirationDate(day + 14);
      item->AddDestination(destination);
      if (destination == 2) item->SetWrvnCountRemaining(1);
      item->SetBody(ref<ZelString>(new (pPoolM) ZelString(body)).get());
      r = DbJobSaveObject(item.get());
    }
    return guard.End(r);
  });
  ref<ZelCore> reporter = CommGlobals::GetReporter();
  // Sent after the job has ended and only if it succeeded, so a receiver that reacts finds the
  // item stored. Without a reporter the item is kept and no event is sent.
  if (s == kZelOk && reporter) static_cast<CallStatusReporter*>(reporter.get())->SendDataChanged(12);
  return s;
}
