/*
 * Turns one packet into one driver call and its reply. The packet is a header, a table of
 * segments, then the segments' bytes; these are copied into vectors that stand in for the caller's
 * memory while the driver runs. Dispatch picks the entry point, and the driver's copies reach the
 * vectors through the pointer set for this thread. That pointer is set and cleared under the
 * kernel lock, and the writable vectors are then appended to the answer.
 */
#include "drivers/fpga/host/hostrequest.h"

#include <cstring>
#include <string>

#include "drivers/fpga/host/hostkernel.h"
#include "platform/devshim_wire.h"

namespace {

// Splits a request's segment table and bytes; false when they do not add up.
bool ParseRequest(const unsigned char* packet, size_t n, DevRequest* request,
                  std::vector<HostUserSegment>* segments) {
  if (n < sizeof *request) return false;
  memcpy(request, packet, sizeof *request);
  // Checked before the table is sized, so the count in the packet cannot ask for a huge
  // allocation.
  if (request->segments > kDevMaxSegments) return false;
  size_t at = sizeof *request;
  std::vector<DevSegment> table(request->segments);
  for (DevSegment& s : table) {
    if (at + sizeof s > n) return false;
    memcpy(&s, packet + at, sizeof s);
    at += sizeof s;
  }
  for (const DevSegment& s : table) {
    // at never exceeds n here, so the subtraction cannot wrap, whereas at + length might.
    if (s.length > n - at) return false;
    segments->push_back({s.address, std::vector<unsigned char>(packet + at, packet + at + s.length), s.writable != 0});
    at += s.length;
  }
  // Bytes left over are refused too.
  return at == n;
}

// The report goes to the caller's buffer as any copy to user memory does:
// only into a writable segment that holds it.
int ProcRead(file* f, uint64_t buffer, uint32_t count) {
  ProcGetInfo info = HostProcEntry("fpga");
  if (info == nullptr) return -ENOENT;
  if (count == 0) return 0;
  char page[4096];
  char* start = nullptr;
  // A count of 10000 asks the report for 4096 bytes; the caller reads on from f_pos for the rest.
  int length = count < sizeof page ? static_cast<int>(count) : static_cast<int>(sizeof page);
  int n = info(page, &start, f->f_pos, length, 0);
  if (n <= 0) return n;
  if (copy_to_user(reinterpret_cast<void*>(buffer), page, static_cast<unsigned long>(n)) != 0) return -EFAULT;
  // Moves only after the copy succeeded, so a read that faulted can be repeated from the same
  // place.
  f->f_pos += n;
  return n;
}

int Dispatch(file* f, bool proc, const DevRequest& r) {
  const file_operations* fops = HostCharDevice();
  // For a read, argument is the buffer address and command the byte count.
  if (proc) return r.op == kDevOpRead ? ProcRead(f, r.argument, r.command) : -EINVAL;
  if (fops == nullptr) return -ENODEV;
  switch (r.op) {
    case kDevOpIoctl: return fops->ioctl(nullptr, f, r.command, static_cast<unsigned long>(r.argument));
    case kDevOpRead: return fops->read(nullptr, f, reinterpret_cast<char*>(r.argument), static_cast<int>(r.command));
    case kDevOpWrite:
      return fops->write(nullptr, f, reinterpret_cast<const char*>(r.argument), static_cast<int>(r.command));
    default: return -EINVAL;
  }
}

}  // namespace

std::vector<unsigned char> HostServeRequest(file* f, bool proc, const unsigned char* packet, size_t n) {
  DevRequest request;
  std::vector<HostUserSegment> segments;
  DevAnswer answer{-EINVAL, 0};
  if (ParseRequest(packet, n, &request, &segments)) {
    HostLock();
    HostSetUserMemory(&segments);
    answer.result = Dispatch(f, proc, request);
    HostSetUserMemory(nullptr);
    HostUnlock();
  } else {
    // Parsing may have stored some segments before it failed; none of them may go back.
    segments.clear();
  }
  std::vector<unsigned char> reply(sizeof answer);
  for (const HostUserSegment& s : segments) {
    // Writable segments return whole whatever the result, even after -EFAULT.
    if (!s.writable) continue;
    ++answer.segments;
    reply.insert(reply.end(), s.bytes.begin(), s.bytes.end());
  }
  // Written last, because the segment count is known only after the loop.
  memcpy(reply.data(), &answer, sizeof answer);
  return reply;
}
