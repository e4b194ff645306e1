#pragma once
// The program object: one program's titles, descriptions, categories,
// ratings, credits, ids and dates, read into a Program, its Series and,
// when there is satellite data, an ApgProgram subobject.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "satellite/guide/apgobject.h"

class DbApgProgram;
class DbProgram;
class DbSeries;

class ApgProgramObject : public ApgObject {
 public:
  static ApgObject* Create(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  ApgProgramObject(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  ~ApgProgramObject() override;

  int32_t GetObjectType() override { return 0x8E; }
  void GetObjectProgram(const ApgInstruction** program, int32_t* count) override;
  void GetDescriptorProgram(ApgParseFrame* frame, uint32_t tag, const ApgInstruction** program,
                            int32_t* count) override;

  // Slots 10 to 18. String readers take the entry at the lexer.
  virtual ZelStatus SetTitle(ApgParseFrame* frame, uint32_t length, uint32_t language);
  virtual ZelStatus AddProgramCategory(ApgParseFrame* frame);
  virtual ZelStatus SetProgramCwpDescription(ApgParseFrame* frame, uint32_t length, uint32_t language);
  virtual ZelStatus AddProgramNameText(ApgParseFrame* frame, uint32_t length, uint32_t language);
  virtual ZelStatus UseProgramNameTexts(ApgParseFrame* frame);
  virtual ZelStatus SetRating(ApgParseFrame* frame, uint32_t value);
  virtual ZelStatus FinishProgram(ApgParseFrame* frame);
  virtual ZelStatus SetDescription(ApgParseFrame* frame, uint32_t length, uint32_t language);
  virtual ZelStatus SetRootObjectId(ApgParseFrame* frame, uint32_t value);

  // The longest language-0 title below 256 characters (equal length
  // replaces) becomes the title of the Program and the Series.
  void OfferTitle(ZelString* text);

  // Fields in order.
  ref<DbSeries> seriesM;
  ref<DbProgram> programM;
  ref<DbApgProgram> apgProgramM;
  ref<ZelString> titleM;
  ref<ZelString> seriesKeyTextM;
  uint32_t rootObjectIdM = 0;
  uint32_t isMovieM = 0;
  uint32_t category122M = 0;
  uint32_t seriesCategoryM = 0;
  ZelCoreArray nameTextsM;

 private:
  ZelStatus RegisterSeries();
  void SettleRatings();
};

// "|" joins last and first name: "Last, First" becomes "Last|First".
void ApgPersonName(ZelMempool* pool, const char* text, ref<ZelString>* out);
// Characters outside 32..126, "\" and "/" become "_".
void ApgMakeSafeName(char* text);
