#include "comm/softwareloader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "comm/backhaulrqst.h"
#include "comm/cmdproc.h"
#include "comm/commglobals.h"
#include "comm/commregexp.h"
#include "comm/httprqst.h"
#include "comm/tidiness.h"
#include "platform/kelupath.h"
#include "runtime/commlog.h"

namespace {

const char* OrEmpty(const ZelString* s) { return s ? s->Utf8() : ""; }

const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void MoveAll(XferRqstQ* from, XferRqstQ* to) {
  while (ref<XferRqst> request = from->Remove()) to->Add(request);
}

}  // namespace

RunmeResults::RunmeResults(const char* s, const char* sig, int32_t r) : ZelCore(kOwnerCommMisc), ran(r) {
  script = new (Pool()) ZelString(s);
  sigStatus = new (Pool()) ZelString(sig);
}

RunmeResults::~RunmeResults() = default;

const char* RqstLocalFile(XferRqst* request) {
  FileRqst* file = dynamic_cast<FileRqst*>(request);
  return file ? file->GetOutFileName() : nullptr;
}

PatternFilter::PatternFilter(CommLogger* logger, const char* pattern) {
  std::string error;
  pRegexpM = CommCompileRegexp(pattern, &error);
  if (!pRegexpM) logger->Error("SoftwareLoader: bad regexp: \"%s\"", error.c_str());
}

int32_t PatternFilter::Match(XferRqst* request) {
  if (!pRegexpM) return 1;
  const char* name = RqstLocalFile(request);
  const char* base = BaseName(name ? name : "");
  return CommRegexpMatch(pRegexpM, base);
}

FilenameFilter::FilenameFilter(ZelMempool*, const char* pattern, int32_t exact)
    : patternM(pattern), fExactM(exact) {}

int32_t FilenameFilter::Match(XferRqst* request) {
  const char* name = RqstLocalFile(request);
  if (!name) return 0;
  if (fExactM) return strncmp(name, patternM.c_str(), patternM.size()) == 0 ||
                      strncmp(BaseName(name), patternM.c_str(), patternM.size()) == 0;
  const char* at = strstr(name, patternM.c_str());
  return at && at[patternM.size()] == '\0';
}

int32_t BackhaulFilter::Match(XferRqst* request) {
  if (dynamic_cast<BackhaulRqst*>(request) && !request->FEvalOk()) fFoundM = 1;
  return 0;
}

int32_t CheckSignature(ZelMempool* pool, CommLogger* logger, const char* signature, const char* file,
                       ref<ZelString>* output) {
  ref<CmdProc> runner = new (pool) CmdProc(logger, 0, 1);
  return runner->Run("/tvbin/crypto", 1, output, "-vfs %s %s %s", CmdProc::Quote(KeluPath(signature).c_str()).c_str(),
                     CmdProc::Quote(KeluPath(file).c_str()).c_str(),
                     CmdProc::Quote(KeluPath(SoftwareLoader::kPublicKey).c_str()).c_str());
}

ZelStatus SoftwareLoader::ExecuteRunme(ZelMempool* pool, CommLogger* logger, ZelCoreArray* results,
                                       XferRqstQ* postProcQ) {
  FilenameFilter runmes(pool, ".runme", 0);
  while (ref<XferRqst> request = postProcQ->RemoveFirstMatch(&runmes)) {
    std::string script = RqstLocalFile(request);
    std::string signature = script + ".sig";
    FilenameFilter sigFilter(pool, signature.c_str(), 1);
    ref<XferRqst> sigRequest = postProcQ->RemoveFirstMatch(&sigFilter);
    const char* status = "OK";
    int32_t ran = 0;
    ref<ZelString> output;
    if (!sigRequest) {
      logger->Error("runme signiture %s not found", script.c_str());
      status = "NOT_FOUND";
    } else if (!CheckSignature(pool, logger, signature.c_str(), script.c_str(), &output)) {
      logger->Error("%s sigcheck failed: %s", script.c_str(), output ? output->Utf8() : "");
      status = "FAILED";
    } else if (chmod(KeluPath(script.c_str()).c_str(), 0555) != 0) {
      // Marked executable only once its signature holds.
      logger->Error("failed to mark %s executable", script.c_str());
      status = "UNCHECKED";
    } else {
      ref<CmdProc> runner = new (pool) CmdProc(logger, 1, 1);
      ran = runner->Run(script.c_str(), 1, nullptr, "%s", "");
      logger->Info(ran ? "%s succeeded." : "%s failed.", script.c_str());
    }
    results->Append(ref<RunmeResults>(new (pool) RunmeResults(script.c_str(), status, ran)));
    ZelServiceLog("vrclient_runme", "SCRIPT=%s SIG=%s STATUS=%d", script.c_str(), status, ran);
    unlink(KeluPath(script.c_str()).c_str());
    unlink(KeluPath(signature.c_str()).c_str());
  }
  return 0;
}

SoftwareLoader::SoftwareLoader(ZelMempool* pool, CommLogger* logger) : pPoolM(pool), loggerM(logger) {}

SoftwareLoader::~SoftwareLoader() = default;

void SoftwareLoader::SetLoadOrder(const char* order) { loadOrderTextM = order ? order : ""; }

ZelStatus SoftwareLoader::Hold(XferRqstQ* postProcQ, int32_t* count) {
  phoneDirM = new (pPoolM) AvalancheDirectory();
  phoneDirM->idText = new (pPoolM) ZelString(kAvalPhoneId);
  phoneDirM->dirType = kAvalPhoneDirType;
  phoneDirM->dataFormat = 3;
  phoneDirM->active = 1;
  phoneDirM->verified = 1;
  ref<AvalancheDirectorySection> placeholder = new (pPoolM) AvalancheDirectorySection();
  placeholder->creation.SetNow();
  placeholder->alreadyProcessed = 1;
  placeholder->verified = 1;
  phoneDirM->sections[0] = placeholder;
  nAddedM = nSortedM = 0;
  *count = 0;
  ref<XferRqstQ> holding = new (pPoolM) XferRqstQ("holding");
  // Signatures are checked, never loaded.
  ref<XferRqstQ> signatures = new (pPoolM) XferRqstQ("signatures");
  FilenameFilter sigFilter(pPoolM, ".sig", 0);
  while (ref<XferRqst> request = postProcQ->RemoveFirstMatch(&sigFilter)) signatures->Add(request);

  auto takeAll = [&](PostProcFilter* filter) {
    while (ref<XferRqst> request = postProcQ->RemoveFirstMatch(filter)) {
      insertRqst(request);
      holding->Add(request);
      ++*count;
    }
    SortNew();
  };
  for (size_t start = 0; start < loadOrderTextM.size();) {
    size_t end = loadOrderTextM.find('|', start);
    if (end == std::string::npos) end = loadOrderTextM.size();
    std::string pattern = loadOrderTextM.substr(start, end - start);
    start = end + 1;
    if (pattern.empty()) continue;
    PatternFilter filter(loggerM, pattern.c_str());
    takeAll(&filter);
  }
  LoadableFilter loadable;
  takeAll(&loadable);
  VerifySections(signatures);
  MoveAll(holding, postProcQ);
  MoveAll(signatures, postProcQ);
  return 0;
}

void SoftwareLoader::insertRqst(XferRqst* request) {
  HttpGetRqst* get = dynamic_cast<HttpGetRqst*>(request);
  if (!get) return;
  std::string name = get->GetOutFileName();
  if (get->GetLoaderFlags()) {
    loggerM->Info("%s is not a loadable file...skipping", name.c_str());
    return;
  }
  if (name.rfind(std::string(HttpGetRqst::kPackageDir) + "/", 0) != 0) {
    loggerM->Error("SoftwareLoader: %s is outside %s, not loaded", name.c_str(), HttpGetRqst::kPackageDir);
    return;
  }
  ref<AvalancheDirectorySection> s = new (pPoolM) AvalancheDirectorySection();
  int32_t key = ++nAddedM;
  s->fileNumber = s->ordinal = key;
  s->type = name.find(".runme") != std::string::npos ? 2 : 1;
  s->compress = name.find(".gz") != std::string::npos || name.find(".bnd") != std::string::npos;
  s->encryp = name.find(".bfg") != std::string::npos                                                ? 2
              : (name.find(".bf") != std::string::npos || name.find(".bnd") != std::string::npos) ? 1
                                                                                                    : 0;
  s->creation.SetNow();
  struct stat st;
  if (stat(KeluPath(name.c_str()).c_str(), &st) == 0) {
    s->origSize = static_cast<int32_t>(st.st_size);
  } else {
    loggerM->Error("SoftwareLoader: cannot stat %s: %s", name.c_str(), strerror(errno));
  }
  if (get->GetDataChangedCode() != -1) s->succEvent = {23, get->GetDataChangedCode()};
  s->checksum = OrEmpty(get->GetAttachment());
  s->filename = name;
  s->required = 1;
  s->verified = 1;
  const char* snowball = OrEmpty(get->GetSnowballName());
  if (*snowball) {
    ref<AvalancheDirectory> dir;
    int32_t section = -1;
    if (CommGlobals::Get() && CommGlobals::FindDirectoryFile(snowball, &dir, &section) == 0) {
      loggerM->Info("Got snowball info for %s", name.c_str());
      s->snowballDir = dir;
      s->snowballSection = section;
      s->type = 5;
    } else {
      loggerM->Info("SoftwareLoader::insertRqst Could not find a directory and section for snowball \"%s\" for %s",
                    snowball, name.c_str());
    }
  } else {
    loggerM->Info("No snowball for %s", name.c_str());
  }
  phoneDirM->AddSection(key, s.get());
}

void SoftwareLoader::SortNew() {
  std::vector<int32_t>& order = phoneDirM->loadOrder;
  auto name = [&](int32_t key) -> const std::string& { return phoneDirM->Section(key)->filename; };
  for (size_t i = static_cast<size_t>(nSortedM); i < order.size(); ++i)
    for (size_t j = i + 1; j < order.size(); ++j)
      if (name(order[j]) < name(order[i])) std::swap(order[i], order[j]);
  nSortedM = static_cast<int32_t>(order.size());
}

void SoftwareLoader::VerifySections(XferRqstQ* signatures) {
  ref<XferRqstQ> used = new (pPoolM) XferRqstQ("signatures used");
  phoneDirM->verified = 1;
  for (int32_t key : phoneDirM->loadOrder) {
    AvalancheDirectorySection* s = phoneDirM->Section(key);
    std::string signature = s->filename + ".sig";
    FilenameFilter filter(pPoolM, signature.c_str(), 1);
    ref<XferRqst> sigRequest = signatures->RemoveFirstMatch(&filter);
    ref<ZelString> output;
    if (!sigRequest) {
      loggerM->Error("SoftwareLoader: signature %s not found", signature.c_str());
      s->verified = 0;
    } else {
      used->Add(sigRequest);
      if (!CheckSignature(pPoolM, loggerM, signature.c_str(), s->filename.c_str(), &output)) {
        loggerM->Error("SoftwareLoader: %s sigcheck failed: %s", s->filename.c_str(), output ? output->Utf8() : "");
        s->verified = 0;
      }
    }
    // One unchecked download leaves the whole directory unverified.
    if (!s->verified) phoneDirM->verified = 0;
  }
  MoveAll(used, signatures);
}

ZelStatus SoftwareLoader::HandOffPhoneDirectory() {
  ref<ZelCore> daemon = CommGlobals::Get() ? CommGlobals::GetDaemon() : ref<ZelCore>();
  ref<AvalancheManager> manager = new (pPoolM) AvalancheManager(pPoolM, "phone", daemon.get());
  loggerM->Info("Here comes Avalanche->SetDirectory! (pADirM = %p)", static_cast<void*>(phoneDirM.get()));
  ZelStatus status = manager->AddPhoneDirectory(phoneDirM.get());
  loggerM->Info("There went Avalanche->SetDirectory! (err = 0x%x)", static_cast<unsigned>(status));
  if (status == 0) {
    // The inactive directories this call knows, behind every snowball
    // directory a download goes with.
    ZelCoreArray inactive(pPoolM, kOwnerAvalCore);
    if (CommGlobals::Get()) {
      ZelCoreArray* known = CommGlobals::GetDirectoryList();
      for (int32_t i = 0; i < known->Count(); ++i) {
        ref<ZelCore> core = known->Get(i);
        if (static_cast<AvalancheDirectory*>(core.get())->active == 0) inactive.Append(core.get());
      }
    }
    ZelCoreArray list(pPoolM, kOwnerAvalCore);
    for (int32_t key : phoneDirM->loadOrder) {
      AvalancheDirectory* snowball = phoneDirM->Section(key)->snowballDir.get();
      if (snowball && !inactive.Contains(snowball) && !list.Contains(snowball)) list.Append(snowball);
    }
    for (int32_t i = 0; i < inactive.Count(); ++i) list.Append(inactive.Get(i).get());
    ZelStatus added = manager->AddDirectories(&list);
    if (added != 0)
      loggerM->Error("Failed to add directories in DailyCall. Err = <%lx> \"%s\"",
                     static_cast<unsigned long>(static_cast<uint32_t>(added)), ZelErrorName(added));
    loggerM->Info("Here comes Avalanche->Start!");
    manager->ProcessDirectories(&status);
    loggerM->Info("There went Avalanche->Start! (err = 0x%lx)", static_cast<unsigned long>(static_cast<uint32_t>(status)));
  }
  int32_t day = 0, seconds = 0;
  AvalancheDirectorySection* placeholder = phoneDirM ? phoneDirM->Section(0) : nullptr;
  if (placeholder) placeholder->creation.ToDaySeconds(&day, &seconds);
  ZelStatus result = 0;
  if (status == 0) {
    ZelServiceLog("aval_pp", "AVAL_ID=%08X%08X STATUS=SUCCESS SRC=phone", static_cast<uint32_t>(day),
                  static_cast<uint32_t>(seconds));
    phoneDirM = nullptr;
  } else {
    ZelServiceLog("aval_pp", "AVAL_ID=%08X%08X STATUS=FAIL_%08X  SRC=phone", static_cast<uint32_t>(day),
                  static_cast<uint32_t>(seconds), static_cast<uint32_t>(status));
    result = 0xffff;
  }
  Tidiness(pPoolM).RemovePackages();
  return result;
}
