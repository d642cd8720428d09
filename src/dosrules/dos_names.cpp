// The DOS comparison of names, the same on every system.
#include "dosrules/dos_names.h"

namespace voskel {

namespace {

// Only A to Z fold: a byte of another code page is no letter to compare here.
unsigned char FoldAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

bool IsAsciiLetter(unsigned char c) { return FoldAscii(c) >= 'A' && FoldAscii(c) <= 'Z'; }

}  // namespace

DosName DosNameOf(const char* name) {
  DosName out;
  // Stopping one short of the capacity leaves the last byte of the zero-filled text as its
  // terminator, so at most 15 characters are kept.
  for (std::size_t n = 0; n + 1 < kDosNameCapacity && name[n] != '\0'; ++n) out.text[n] = name[n];
  return out;
}

bool SameDosName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const auto x = static_cast<unsigned char>(*a);
    const auto y = static_cast<unsigned char>(*b);
    if (FoldAscii(x) != FoldAscii(y)) return false;
    // Both names end here, since the bytes matched. A shorter name already differed at its
    // terminator, so neither pointer runs past its end.
    if (x == 0) return true;
  }
}

unsigned DosSpellingCount(const char* name) {
  unsigned count = 1;
  for (; *name != '\0'; ++name) {
    if (IsAsciiLetter(static_cast<unsigned char>(*name))) count *= 2;
  }
  return count;
}

DosName DosSpelling(const char* name, unsigned k) {
  DosName out = DosNameOf(name);
  for (char* c = out.text; *c != '\0'; ++c) {
    const auto b = static_cast<unsigned char>(*c);
    if (!IsAsciiLetter(b)) continue;
    const unsigned char upper = FoldAscii(b);
    *c = static_cast<char>((k & 1) != 0 ? upper : upper + 32);
    // Only a letter uses up a bit, as other bytes skip this shift. For "ab.c" and k = 5 (binary
    // 101) the result is "Ab.C".
    k >>= 1;
  }
  return out;
}

void ClearDosNameSearches(DosNameSearch* searches, int n) {
  for (int i = 0; i < n; ++i) {
    searches[i].found = DosName{};
    searches[i].count = 0;
  }
}

void CountDosNameEntry(DosNameSearch* searches, int n, const char* entry) {
  for (int i = 0; i < n; ++i) {
    DosNameSearch& search = searches[i];
    if (!SameDosName(entry, search.name)) continue;
    // Later matches raise only the count, so a directory holding two spellings gives 2 and keeps
    // the first one met.
    if (search.count == 0) search.found = DosNameOf(entry);
    ++search.count;
  }
}

}  // namespace voskel
