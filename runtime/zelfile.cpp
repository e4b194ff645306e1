#include "runtime/zelfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/zelassert.h"

ZelFile::ZelFile(const char* name, int32_t owner)
    : ZelCore(owner), nOpenM(0), nPositionM(0), nSizeM(0), pDataM(nullptr) {
  ZelString::Create(&nameM, Pool(), name);
}

ZelFile::~ZelFile() = default;

int32_t ZelFile::Read(void* buffer, int32_t n) {
  if (!nOpenM || !pDataM || n <= 0) return 0;
  int32_t left = nSizeM - nPositionM;
  int32_t count = n < left ? n : left;
  if (count <= 0) return 0;
  memcpy(buffer, pDataM + nPositionM, static_cast<size_t>(count));
  nPositionM += count;
  return count;
}

int32_t ZelFile::AtEnd() { return !nOpenM || nPositionM == nSizeM; }

int32_t ZelFile::Size() { return nOpenM ? nSizeM : 0; }

const char* ZelFile::Name() { return nameM ? nameM->Utf8() : ""; }

int32_t ZelFile::Kind() { return kKindBase; }

UnixFile::UnixFile(const char* path) : ZelFile(path, kOwnerFile), nFdM(-1), nEofM(0) {}

UnixFile::~UnixFile() {
  if (nOpenM) Close();
}

int32_t UnixFile::Open() {
  if (nOpenM) return 0;
  int fd = open(Name(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  // Sizes are 32-bit: a larger file is refused rather than read short.
  if (fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > INT32_MAX) {
    close(fd);
    return 0;
  }
  nFdM = fd;
  nSizeM = static_cast<int32_t>(st.st_size);
  nPositionM = 0;
  nEofM = nSizeM == 0;
  nOpenM = 1;
  return nOpenM;
}

void UnixFile::Close() {
  if (nFdM >= 0) close(nFdM);
  nFdM = -1;
  nOpenM = 0;
}

int32_t UnixFile::Read(void* buffer, int32_t n) {
  if (!nOpenM || n <= 0) return 0;
  char* out = static_cast<char*>(buffer);
  int32_t count = 0;
  while (count < n) {
    ssize_t got = read(nFdM, out + count, static_cast<size_t>(n - count));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      perror("UnixFile::Read");
      break;
    }
    if (got == 0) {
      nEofM = 1;
      break;
    }
    count += static_cast<int32_t>(got);
  }
  nPositionM += count;
  return count;
}

int32_t UnixFile::AtEnd() { return nOpenM ? nEofM : 1; }

uint32_t UnixFile::Hash() {
  uint32_t hash = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(Name()); *p; ++p)
    hash = *p ^ ((hash << 1) | (hash >> 31));
  return hash;
}

int32_t UnixFile::Kind() { return kKindUnix; }

int32_t UnixFile::Compare(ZelFile* other) {
  ZelRtAssert(other && other->Kind() == kKindUnix, "Compare");
  return strcmp(Name(), other->Name()) == 0 ? 0 : 1;
}
