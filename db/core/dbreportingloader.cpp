/*
 * Runs a slice load and passes each forward step of the stream position to a reporter as a byte
 * difference.
 */
#include "db/core/dbreportingloader.h"

ReportingDbLoader::ReportingDbLoader(int32_t mode, ZelStatus* status)
    : DbSliceLoader(mode, status), nLastPosM(0) {}

ReportingDbLoader::~ReportingDbLoader() = default;

ZelStatus ReportingDbLoader::ProcessUnpacker(Unpacker* u, const char* name, DbLoadReporter* reporter) {
  pReporterM = reporter;
  nLastPosM = 0;
  ZelStatus status = DbLoader::ProcessUnpacker(u, name);
  pReporterM = nullptr;
  return status;
}

ZelStatus ReportingDbLoader::ReportPos(uint32_t position) {
  // Positions 100, 250 and 250 advance by 100, 150 and nothing; 200 then answers 0xffff.
  bool back = position < nLastPosM;
  if (!back && position > nLastPosM && pReporterM) pReporterM->Advance(position - nLastPosM);
  nLastPosM = position;
  return back ? 0xffff : 0;
}
