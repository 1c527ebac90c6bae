/*
 * Looks up numbered texts by picking a language's table, then its block of 16 ids, then the entry.
 * GetLangString goes through LoadLangString to LoadLangStringFrom, which does the work for the
 * program's tables and the current language. That language is one shared atomic; the text buffer
 * is plain static memory, overwritten by each GetLangString call.
 */
#include "strings/StringTables.h"

#include <algorithm>

namespace ui {
namespace {
std::atomic<std::uint16_t> g_currentLangId{kLangEnglishUs};
char16_t g_sharedText[kSharedTextChars];

const StringTable* ExactTable(const StringTableSet& set, std::uint16_t langId) {
  for (std::size_t i = 0; i < set.count; ++i)
    if (set.tables[i].langId == langId) return &set.tables[i];
  return nullptr;
}
}  // namespace

std::uint16_t CurrentLangId() { return g_currentLangId.load(std::memory_order_relaxed); }
void SetCurrentLangId(std::uint16_t langId) { g_currentLangId.store(langId, std::memory_order_relaxed); }

const StringTable* FindStringTable(const StringTableSet& set, std::uint16_t langId) {
  if (const StringTable* t = ExactTable(set, langId)) return t;
  // Keeps the low 10 bits, the primary language: 0x409 and 0x809 both become 0x009.
  return ExactTable(set, static_cast<std::uint16_t>(langId & 0x3FF));
}

bool LoadLangStringFrom(const StringTableSet& set, std::uint16_t langId, std::uint32_t id, char16_t* buf,
                        std::size_t cap, std::size_t* len) {
  if (buf == nullptr || cap == 0) return false;
  const StringTable* table = FindStringTable(set, langId);
  if (table == nullptr || id > 0xFFFF) return false;
  // Id 37 gives 32, so its block is ids 32 to 47.
  const std::uint32_t first = id - id % 16;
  const StringEntry* begin = table->entries;
  const StringEntry* end = table->entries + table->count;
  const StringEntry* it = std::lower_bound(begin, end, first,
                                           [](const StringEntry& e, std::uint32_t v) { return e.id < v; });
  if (it == end || it->id >= first + 16) return false;  // no entry in this block
  while (it != end && it->id < id) ++it;
  // Stays 0 when the block has entries but not this id, which yields an empty text and true.
  std::size_t n = 0;
  if (it != end && it->id == id) {
    n = std::min<std::size_t>(it->length, cap - 1);
    std::copy_n(it->text, n, buf);
  }
  buf[n] = u'\0';
  if (len != nullptr) *len = n;
  return true;
}

bool LoadLangString(std::uint32_t id, char16_t* buf, std::size_t cap, std::size_t* len) {
  return LoadLangStringFrom(ProgramStringTables(), CurrentLangId(), id, buf, cap, len);
}

const char16_t* GetLangString(std::uint32_t id) {
  // A failed lookup leaves the buffer untouched, so without this the previous text would be
  // returned.
  std::fill(std::begin(g_sharedText), std::end(g_sharedText), u'\0');
  std::size_t len = 0;
  LoadLangString(id, g_sharedText, kSharedTextChars, &len);
  return g_sharedText;
}

void InitStringModule() { SetCurrentLangId(kLangEnglishUs); }
void ExitStringModule() {}

}  // namespace ui
