#pragma once
// Requests that carry data between files and a connection, and the HTTP/1.0
// layer over them: FileRqst uploads its input file and stores the answer in
// its output file; HttpFileRqst puts a request header in front of the
// upload and splits the response header off the download.
#include <cstdint>
#include <cstdio>

#include "comm/xferrqst.h"

class FileRqst : public XferRqst {
 public:
  static constexpr int32_t kBufferSize = 8096;

  // File names are box paths (opened under the box root); an empty input
  // name uploads nothing from a file, an empty output name keeps the answer
  // in memory (HttpFileRqst only).
  FileRqst(ZelMempool* pool, const char* host, const char* port, const char* inFile, const char* outFile,
           const char* name, const char* dataname, CommLogger* logger);
  ~FileRqst() override;

  int32_t GetReadBuffer(char** out) override;
  void Dump(ref<ZelString>* out) override;
  // Closes whichever files are open; the result of closing the output.
  ZelStatus close() override;
  int32_t ReadUpload(char** out) override;
  // Opens the named files (OpenFiles).
  ZelStatus open() override;
  int32_t WriteOutput(int32_t count) override;
  // A minute for the answer and the input file's time at the slowest line.
  int32_t TransferSeconds() override;
  // Closes the output file and removes it.
  void DropAnswer() override;

  // 0, or 0xffff with the system's error text as the status.
  ZelStatus OpenFiles();
  const char* GetInFileName() const { return ZelString::Utf8(inFileNameM); }
  const char* GetOutFileName() const { return ZelString::Utf8(outFileNameM); }
  int32_t FHasInFile() const { return inFileNameM->Utf8Length() > 0; }
  int32_t FHasOutFile() const { return outFileNameM->Utf8Length() > 0; }
  int32_t FileBytesWritten() const { return nFileBytesWrittenM; }

 protected:
  FILE* pInFileM = nullptr;
  FILE* pOutFileM = nullptr;
  ref<ZelString> inFileNameM;
  ref<ZelString> outFileNameM;
  char* pBufferM;
  int32_t nBufferSizeM = kBufferSize;
  int32_t nBufferOffsetM = 0;
  int32_t nFileBytesWrittenM = 0;
  // The input file's size when it was opened.
  int64_t nUploadBytesM = 0;
};

class HttpFileRqst : public FileRqst {
 public:
  static constexpr int32_t kHeaderSize = 1024;

  HttpFileRqst(ZelMempool* pool, const char* host, const char* port, const char* inFile, const char* outFile,
               const char* name, const char* dataname, CommLogger* logger);
  ~HttpFileRqst() override;

  int32_t GetReadBuffer(char** out) override;
  // The request header first, then the input file (when named).
  int32_t ReadUpload(char** out) override;
  // ReadHeader while the response header is not done.
  int32_t WriteOutput(int32_t count) override;

  // Non-zero: the response header is acceptable. With an output file it is
  // asked before any of the body is stored.
  virtual int32_t ParseHeader() = 0;
  virtual int32_t parseBody() { return 1; }

  // 1 and the line added, or 0 with "Buffer too small".
  int32_t AddHeaderLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SetMaskKey(const char* key);

  // The value after "key: " anywhere in text, or null ("Value not found").
  const char* FindValue(const char* text, const char* key);
  // The value as a decimal number ending at the text's end or a CR; 0 with
  // "Value not an integer" (or "Value not found") otherwise.
  int32_t GetIntValue(const char* text, const char* key, int32_t* value);
  const char* FindHeaderValue(const char* key) { return FindValue(pRespStartM, key); }
  int32_t GetHeaderInt(const char* key, int32_t* value) { return GetIntValue(pRespStartM, key, value); }
  const char* FindBodyValue(const char* key) { return FindValue(pBodyStartM, key); }
  int32_t GetBodyInt(const char* key, int32_t* value) { return GetIntValue(pBodyStartM, key, value); }
  const char* GetBody() const { return pBodyStartM; }
  int32_t FHeaderDone() const { return fHeaderDoneM; }

 protected:
  int32_t ReadHeader(int32_t count);
  // Body bytes for the output file: FileRqst::WriteOutput.
  virtual int32_t StoreBody(int32_t count) { return FileRqst::WriteOutput(count); }

  ref<ZelString> maskKeyM;
  int32_t fHeaderSentM = 0;
  int32_t fHeaderDoneM = 0;
  int32_t fStatusSeenM = 0;
  int32_t nHeaderPosM = 0;
  char* pHeaderM;
  int32_t nHeaderSpaceM = kHeaderSize;
  char* pRespStartM = nullptr;
  char* pRespCursorM = nullptr;
  int32_t nRespSpaceM = 0;
  char* pBodyStartM = nullptr;
  char* pBodyCursorM = nullptr;
  int32_t nBodySpaceM = 0;
};
