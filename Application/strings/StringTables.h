// Numbered texts in three languages, looked up in blocks of 16 ids the way the
// program's string resources have always been addressed.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ui {

struct StringEntry {
  std::uint16_t id;
  std::uint16_t length;
  const char16_t* text;
};

// One language: entries sorted by id, only non-empty texts.
struct StringTable {
  std::uint16_t langId;
  const StringEntry* entries;
  std::size_t count;
};

struct StringTableSet {
  const StringTable* tables;
  std::size_t count;
};

// The program's own tables, generated at build time from strings.tsv.
const StringTableSet& ProgramStringTables();

constexpr std::uint16_t kLangEnglishUs = 0x409;
constexpr std::uint16_t kLangChinese = 0x804;
constexpr std::uint16_t kLangKorean = 0x412;

// The language every lookup uses. Written on the UI thread only; workers read it.
std::uint16_t CurrentLangId();
void SetCurrentLangId(std::uint16_t langId);

// The table answering langId: an exact match, else the table stored under the
// neutral sublanguage of the same primary language (English is kept under 0x0009).
const StringTable* FindStringTable(const StringTableSet& set, std::uint16_t langId);

// Block id/16+1 of language langId. No block: false, buffer untouched. Otherwise
// entry id%16 cut to cap-1 characters plus a NUL, *len set, true (an unused entry
// gives ""). cap 0 cannot hold the NUL: false, nothing written.
bool LoadLangStringFrom(const StringTableSet& set, std::uint16_t langId, std::uint32_t id, char16_t* buf,
                        std::size_t cap, std::size_t* len);

// The same over the program's tables in CurrentLangId. Safe on any thread.
bool LoadLangString(std::uint32_t id, char16_t* buf, std::size_t cap, std::size_t* len);

// UI thread only: the shared 1024-character buffer, cleared and filled with id.
constexpr std::size_t kSharedTextChars = 1024;
const char16_t* GetLangString(std::uint32_t id);

// Start-up and exit of the string source. The source is always the program's
// own tables, so these only put CurrentLangId in its start state.
void InitStringModule();
void ExitStringModule();

}  // namespace ui
