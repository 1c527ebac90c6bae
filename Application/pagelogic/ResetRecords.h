// The configuration records that the service commands and the factory reset
// write: series defaults, backups, and the Identify stamp naming this program.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "device/DevConfig.h"

namespace ui {

// The stamp names without a version: the servicing editor's, and the one of
// the resets and backups.
inline constexpr char16_t kEditorStampFallback[] = u"Settings_V7.0.1.0624_WIN";
inline constexpr char16_t kResetStampFallback[] = u"Settings_WIN";

// "Settings_<v>_WIN" with <v> = versionText from its "V7." on (string 246,
// "Software Ver: V7.0.1.0802", gives "Settings_V7.0.1.0802_WIN"); the fallback
// when the text holds no "V7.".
std::u16string SettingsEditorName(std::u16string_view versionText, std::u16string_view fallback);

// The same from string 246 in CurrentLangId, loaded into 64 characters.
std::u16string ProgramEditorName(std::u16string_view fallback);

struct Stamp {
  std::u16string editor;
  std::uint32_t date = 0;  // yyyymmdd
  std::uint32_t time = 0;  // hhmmss
};

// The editor name and the local date and time now.
Stamp StampNow(std::u16string_view editorName);

// Sets Identify: the name (at most 31 units, the rest of the field zero), date and time.
void ApplyStamp(dev::DevConfig& cfg, const Stamp& stamp);

// Series defaults carrying the current record's backup (2,048 bytes and length), stamped.
void BuildResetKeepingBackup(char series, const dev::DevConfig& current, const Stamp& stamp, dev::DevConfig& out);

// Series defaults, stamped, then stored as their own backup.
void BuildResetWithNewBackup(char series, const Stamp& stamp, dev::DevConfig& out);

// The record read, stamped, then stored as its own backup.
void BuildBackupOfCurrent(dev::DevConfig& record, const Stamp& stamp);

enum class FactorySource : std::uint8_t {
  Backup,          // the read record with everything its backup holds decoded over it
  SeriesDefaults,  // series defaults and the default calibration rectangle, the backup kept
};

// The factory record from a record read successfully: its backup (length
// 1..2,047, decodable) over it, else the series defaults with the default
// calibration rectangle; either way with the read record's backup area and
// length unchanged, and stamped.
FactorySource BuildFactoryResetRecord(const dev::DevConfig& read, char series, const Stamp& stamp, dev::DevConfig& out);

}  // namespace ui
