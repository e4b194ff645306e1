#include "comm/softwareloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "comm/backhaulrqst.h"
#include "comm/cmdproc.h"
#include "comm/commglobals.h"
#include "comm/commregexp.h"
#include "comm/httprqst.h"
#include "comm/tidiness.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbsliceloader.h"
#include "platform/kelupath.h"
#include "runtime/commlog.h"
#include "runtime/zelwrite.h"

namespace {

const char* OrEmpty(const ZelString* s) { return s ? s->Utf8() : ""; }

const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void MoveAll(XferRqstQ* from, XferRqstQ* to) {
  while (ref<XferRqst> request = from->Remove()) to->Add(request);
}

// A gzip section's slice, unpacked where the loader reads it.
constexpr const char* kUnpacked = "/var/tmp/phonedata.slice";

ZelStatus Gunzip(const char* from, const char* to, CommLogger* logger) {
  gzFile in = gzopen(KeluPath(from).c_str(), "rb");
  if (!in) {
    logger->Error("SoftwareLoader: cannot open %s: %s", from, strerror(errno));
    return 0xffff;
  }
  unlink(KeluPath(to).c_str());
  int fd = open(KeluPath(to).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  ZelStatus status = fd < 0 ? 0xffff : 0;
  char buffer[65536];
  while (status == 0) {
    int n = gzread(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 || !ZelWriteAll(fd, buffer, static_cast<size_t>(n))) status = 0xffff;
  }
  if (status != 0) logger->Error("SoftwareLoader: cannot unpack %s", from);
  if (fd >= 0) close(fd);
  gzclose(in);
  return status;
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
  sectionsM.assign(1, Section());
  sectionsM[0].creation.SetNow();
  sectionsM[0].alreadyProcessed = 1;
  sectionsM[0].verified = 1;
  loadOrderM.clear();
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
  Section s;
  s.key = ++nAddedM;
  s.type = name.find(".runme") != std::string::npos ? 2 : 1;
  s.compress = name.find(".gz") != std::string::npos || name.find(".bnd") != std::string::npos;
  s.encryp = name.find(".bfg") != std::string::npos                                                ? 2
             : (name.find(".bf") != std::string::npos || name.find(".bnd") != std::string::npos) ? 1
                                                                                                   : 0;
  s.creation.SetNow();
  struct stat st;
  if (stat(KeluPath(name.c_str()).c_str(), &st) == 0) {
    s.origSize = static_cast<int32_t>(st.st_size);
  } else {
    loggerM->Error("SoftwareLoader: cannot stat %s: %s", name.c_str(), strerror(errno));
  }
  if (get->GetDataChangedCode() != -1) {
    s.succEventType = 23;
    s.succEventId = get->GetDataChangedCode();
  }
  s.checksum = OrEmpty(get->GetAttachment());
  s.filename = name;
  s.required = 1;
  s.verified = 1;
  const char* snowball = OrEmpty(get->GetSnowballName());
  // The client keeps no broadcast directories to find a snowball in.
  if (*snowball)
    loggerM->Info("SoftwareLoader::insertRqst Could not find a directory and section for snowball \"%s\" for %s",
                  snowball, name.c_str());
  else
    loggerM->Info("No snowball for %s", name.c_str());
  loadOrderM.push_back(s.key);
  sectionsM.push_back(s);
}

void SoftwareLoader::SortNew() {
  auto name = [&](int32_t key) -> const std::string& { return sectionsM[static_cast<size_t>(key)].filename; };
  for (size_t i = static_cast<size_t>(nSortedM); i < loadOrderM.size(); ++i)
    for (size_t j = i + 1; j < loadOrderM.size(); ++j)
      if (name(loadOrderM[j]) < name(loadOrderM[i])) std::swap(loadOrderM[i], loadOrderM[j]);
  nSortedM = static_cast<int32_t>(loadOrderM.size());
}

void SoftwareLoader::VerifySections(XferRqstQ* signatures) {
  ref<XferRqstQ> used = new (pPoolM) XferRqstQ("signatures used");
  fVerifiedM = 1;
  for (size_t i = 1; i < sectionsM.size(); ++i) {
    Section& s = sectionsM[i];
    std::string signature = s.filename + ".sig";
    FilenameFilter filter(pPoolM, signature.c_str(), 1);
    ref<XferRqst> sigRequest = signatures->RemoveFirstMatch(&filter);
    ref<ZelString> output;
    if (!sigRequest) {
      loggerM->Error("SoftwareLoader: signature %s not found", signature.c_str());
      s.verified = 0;
    } else {
      used->Add(sigRequest);
      if (!CheckSignature(pPoolM, loggerM, signature.c_str(), s.filename.c_str(), &output)) {
        loggerM->Error("SoftwareLoader: %s sigcheck failed: %s", s.filename.c_str(), output ? output->Utf8() : "");
        s.verified = 0;
      }
    }
    if (!s.verified) fVerifiedM = 0;
  }
  MoveAll(used, signatures);
}

ZelStatus SoftwareLoader::LoadSections() {
  ZelStatus first = 0;
  ZelMempool* dbPool = DbDatabase::GetMempool();
  ZelStatus status = 0;
  ref<DbSliceLoader> loader = new (dbPool) DbSliceLoader(tyLoadSnow, &status);
  if (status != 0) return status;
  for (int32_t key : loadOrderM) {
    const Section& s = sectionsM[static_cast<size_t>(key)];
    if (s.encryp != 0) {
      loggerM->Error("SoftwareLoader: %s is encrypted, refused", s.filename.c_str());
      status = kEncrypted;
    } else if (s.compress) {
      status = Gunzip(s.filename.c_str(), kUnpacked, loggerM);
      if (status == 0) status = loader->ProcessFile(kUnpacked);
      unlink(KeluPath(kUnpacked).c_str());
    } else {
      status = loader->ProcessFile(s.filename.c_str());
    }
    if (status != 0) loggerM->Error("SoftwareLoader: loading %s: %s", s.filename.c_str(), ZelErrorName(status));
    if (first == 0) first = status;
  }
  status = loader->ProcessWaiting();
  return first != 0 ? first : status;
}

ZelStatus SoftwareLoader::HandOffPhoneDirectory() {
  loggerM->Info("Here comes Avalanche->SetDirectory! (pADirM = %p)", static_cast<void*>(sectionsM.data()));
  ZelStatus status = sectionsM.empty() ? 0x1E0007 : fVerifiedM ? 0 : kNotVerified;
  loggerM->Info("There went Avalanche->SetDirectory! (err = 0x%x)", static_cast<unsigned>(status));
  if (status == 0) {
    loggerM->Info("Here comes Avalanche->Start!");
    status = LoadSections();
    loggerM->Info("There went Avalanche->Start! (err = 0x%lx)", static_cast<unsigned long>(static_cast<uint32_t>(status)));
  }
  int32_t day = 0, seconds = 0;
  if (!sectionsM.empty()) sectionsM[0].creation.ToDaySeconds(&day, &seconds);
  ZelStatus result = 0;
  if (status == 0) {
    ZelServiceLog("aval_pp", "AVAL_ID=%08X%08X STATUS=SUCCESS SRC=phone", static_cast<uint32_t>(day),
                  static_cast<uint32_t>(seconds));
    sectionsM.clear();
    loadOrderM.clear();
  } else {
    ZelServiceLog("aval_pp", "AVAL_ID=%08X%08X STATUS=FAIL_%08X  SRC=phone", static_cast<uint32_t>(day),
                  static_cast<uint32_t>(seconds), static_cast<uint32_t>(status));
    result = 0xffff;
  }
  Tidiness(pPoolM).RemovePackages();
  return result;
}
