// The version-1 reader: one item a line, in the order the version-1 file
// keeps them, each narrowed to the field it lands in.
#include "upgrade/v1_reader.h"

#include <cstring>

#include "dosrules/dos_errors.h"
#include "textin/text_line_reader.h"
#include "upgrade/stop_words.h"

namespace voskel {

namespace {

static_assert(sizeof(StopContext::badToken) >= kMaxTokenLength, "a bad number is shown whole");

// The reader and the line the next item stands on, so that a failure names it.
struct V1Input {
  TextLineReader reader;
  int line = 0;
};

// After every item the rest of its line is passed over, and a failure of
// either stops the run at the item's own location.
void EndItem(V1Input& in) {
  SkipLine(in.reader);
  if (in.reader.error != 0) StopReadingItem(in.reader.error, in.line);
}

void Text(V1Input& in, ShortText& field) {
  ++in.line;
  field = ReadText(in.reader, 255);
  EndItem(in);
}

std::int32_t Number(V1Input& in) {
  ++in.line;
  const std::int32_t value = ReadNumber(in.reader);
  // A number that does not parse stops here, before SkipLine could hide it.
  if (in.reader.error == kDosInvalidNumber) {
    StopContext& context = RunStopContext();
    std::memcpy(context.badToken, in.reader.badToken, in.reader.badTokenLength);
    context.badTokenLength = in.reader.badTokenLength;
    // Blank lines before a number are passed over, so the item's own number
    // is not always the line it stands on; the reader counted them.
    context.badTokenLine = in.reader.badTokenLine;
  }
  if (in.reader.error != 0) StopReadingItem(in.reader.error, in.line);
  EndItem(in);
  return value;
}

void Word(V1Input& in, Le16& field) { field = Low16(Number(in)); }
void Byte(V1Input& in, std::uint8_t& field) { field = Low8(Number(in)); }
void Flag(V1Input& in, std::uint8_t& field) { field = FlagFrom(Number(in)); }

}  // namespace

void ReadOldConfig(SettingsRecord& s, FileHandle file) {
  // The reader holds a whole block: static, not on the stack.
  static V1Input in;
  in.line = 0;
  AttachTextLineReader(in.reader, file);

  Text(in, s.Text01);
  Text(in, s.Text02);
  Word(in, s.Number03);
  Word(in, s.Number04);
  Word(in, s.Number05);
  Word(in, s.Number06);
  Byte(in, s.Byte07);
  Byte(in, s.Byte08);
  Text(in, s.Text09);
  for (ShortText& text : s.TextList) Text(in, text);  // lines 10 to 15
  Word(in, s.Number16);
  Word(in, s.Number17);
  Byte(in, s.Byte18);
  Byte(in, s.Byte19);
  Text(in, s.Text20);
  Text(in, s.Text21);
  Byte(in, s.Byte22);
  Byte(in, s.Byte23);
  Text(in, s.Text24);
  Text(in, s.Text25);
  Text(in, s.Text26);
  Text(in, s.Text27);
  for (int k = 0; k < 5; ++k) {  // lines 28 to 62, seven to a slot
    Text(in, s.SlotText[k]);
    Flag(in, s.SlotFlag[k]);
    Word(in, s.SlotNumber1[k]);
    Word(in, s.SlotNumber2[k]);
    Word(in, s.SlotNumber3[k]);
    Byte(in, s.SlotByte1[k]);
    Byte(in, s.SlotByte2[k]);
  }
  Text(in, s.Text63);

  const int close = CloseTextLineReader(in.reader);
  if (close != 0) Stop(close, sites::kOldConfigClose);
}

void StopUnlessPlain(PlainFileVerdict verdict) {
  switch (verdict) {
    case PlainFileVerdict::kPlain:
      return;
    case PlainFileVerdict::kDirectory:
    case PlainFileVerdict::kNotPlain:
      Stop(sites::kOldConfigNotPlain);
    case PlainFileVerdict::kOtherFileSystem:
      Stop(sites::kOldConfigOtherFileSystem);
    case PlainFileVerdict::kForeignLink:
      Stop(sites::kOldConfigForeignLink);
    case PlainFileVerdict::kSharedFile:
      Stop(sites::kOldConfigSharedFile);
    case PlainFileVerdict::kLeased:
      Stop(sites::kOldConfigLeased);
  }
  Stop(sites::kOldConfigNotPlain);
}

void StopUnlessOldConfigUnchanged(const OldConfigFile& old, SystemCodeSite look, FixedCodeSite changed) {
  FileIdentity now;
  const int identify = OsIdentifyName(old.name.text, &now);
  // A file that went is a change too, not a failure to look.
  if (identify != 0 && identify != kDosFileNotFound) Stop(identify, look);
  if (identify != 0 || !SameIdentity(now, old.identity)) Stop(changed);
}

}  // namespace voskel
