#pragma once
// HTTP/1.0 downloads into the package folder and posts of a file.
#include <cstdint>

#include "comm/filerqst.h"

class HttpGetRqst : public HttpFileRqst {
 public:
  // A request for the URL's file, stored as "/var/packages" + its file part
  // (the folder made, mode 0700, when missing). *out stays null for a
  // malformed URL or a file part that is empty, ".", ".." or holds a byte
  // other than a letter, a digit, '.', '_' or '-' (logged).
  static void Create(ref<HttpGetRqst>* out, ZelMempool* pool, const char* url, const char* centerId,
                     const char* callId, CommLogger* logger);

  HttpGetRqst(ZelMempool* pool, const char* host, const char* port, const char* path, const char* localFile,
              const char* centerId, const char* callId, CommLogger* logger);
  ~HttpGetRqst() override;

  int32_t TraceWrites() override { return 1; }
  int32_t TraceReads() override { return 0; }
  // "STATUS=Failed" for the path; the local file goes.
  void ReportFailure() override;
  int32_t FLoadable() override { return 1; }
  ZelStatus PostAfterDbLoad(int32_t* done) override;
  // Enqueues the download for post-processing, "STATUS=New".
  ZelStatus evaluate() override;
  // Composes the request header, then opens the files (SendHeader).
  ZelStatus open() override;
  // The header completed and the bytes stored match the Content-Length.
  ZelStatus verify() override;
  // Takes the Content-Length; one below 0 or above kMaxContentLength is
  // refused ("Content-Length refused").
  int32_t ParseHeader() override;
  // The largest package and the header before it.
  int32_t MaxAnswerBytes() override { return kMaxContentLength + kBufferSize; }
  // FileRqst's, and the announced length's time at the slowest line.
  int32_t TransferSeconds() override;

  const char* GetPath() const { return ZelString::Utf8(pathM); }
  ZelString* GetSnowballName() const { return snowballNameM; }
  void SetSnowballName(ZelString* name) { snowballNameM = name; }
  int32_t GetLoaderFlags() const { return nLoaderFlagsM; }
  void SetLoaderFlags(int32_t flags) { nLoaderFlagsM = flags; }
  int32_t FKeepAlive() const { return fKeepAliveM; }
  void SetKeepAlive(int32_t flag) { fKeepAliveM = flag; }
  int32_t GetDataChangedCode() const { return nDataChangedM; }
  void SetDataChangedCode(int32_t code) { nDataChangedM = code; }
  int32_t GetContentLength() const { return nContentLengthM; }

  static constexpr const char* kPackageDir = "/var/packages";
  // The largest package the service sends, a software release's slice, is
  // a few tens of MB: 64 MiB keeps a margin over it, and an announced length
  // of gigabytes is refused before it fills the disk.
  static constexpr int32_t kMaxContentLength = 64 * 1024 * 1024;

 protected:
  // Past the announced length: fails the transfer, storing none of it.
  int32_t StoreBody(int32_t count) override;

 private:
  ref<ZelString> pathM;
  ref<ZelString> centerIdM;
  ref<ZelString> callIdM;
  ref<ZelString> snowballNameM;
  int32_t nLoaderFlagsM = 0;
  int32_t nContentLengthM = 0;
  int32_t fKeepAliveM = 1;
  int32_t nDataChangedM = -1;
};

class HttpPostRqst : public HttpFileRqst {
 public:
  HttpPostRqst(ZelMempool* pool, const char* host, const char* port, const char* path, const char* inFile,
               const char* outFile, const char* name, const char* dataname, CommLogger* logger);
  ~HttpPostRqst() override;

  // "POST %s HTTP/1.0", the extra headers, the input's Content-Length, then
  // the files (SendHeader).
  ZelStatus open() override;
  // Further header lines; 0 or the failure.
  virtual ZelStatus SendExtraHeaders() { return 0; }

  const char* GetPath() const { return ZelString::Utf8(pathM); }

 private:
  ref<ZelString> pathM;
};
