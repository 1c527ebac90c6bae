/*
 * Builds the configuration records for resets and backups in records the caller owns. Each builder
 * starts from series defaults or a record already read and stamps it. The order matters: a kept
 * backup is copied in after the base is laid down, and a new backup is stored after the stamp,
 * when the record is final.
 */
#include "pagelogic/ResetRecords.h"

#include <cstring>
#include <vector>

#include "device/ByteOrder.h"
#include "device/DevConfigCodec.h"
#include "device/Utilities.h"
#include "strings/StringTables.h"

namespace ui {
namespace {

constexpr std::uint32_t kIdSoftwareVersion = 246;
constexpr std::size_t kVersionTextChars = 64;

void CopyBackup(const dev::DevConfig& from, dev::DevConfig& to) {
  std::memcpy(to.ConfigBackup, from.ConfigBackup, sizeof to.ConfigBackup);
  dev::StoreField(to, &dev::DevConfig::ConfigBackupLength, dev::LoadField(from, &dev::DevConfig::ConfigBackupLength));
}

}  // namespace

std::u16string SettingsEditorName(std::u16string_view versionText, std::u16string_view fallback) {
  const std::size_t at = versionText.find(u"V7.");
  if (at == std::u16string_view::npos) return std::u16string(fallback);
  return u"Settings_" + std::u16string(versionText.substr(at)) + u"_WIN";
}

std::u16string ProgramEditorName(std::u16string_view fallback) {
  char16_t buf[kVersionTextChars] = {};
  std::size_t len = 0;
  // A failed load counts as an empty text, which holds no version and so yields the fallback.
  if (!LoadLangString(kIdSoftwareVersion, buf, kVersionTextChars, &len)) len = 0;
  return SettingsEditorName(std::u16string_view(buf, len), fallback);
}

Stamp StampNow(std::u16string_view editorName) {
  Stamp s;
  s.editor = std::u16string(editorName);
  s.time = dev::GetDateTimeStamp(&s.date);
  return s;
}

void ApplyStamp(dev::DevConfig& cfg, const Stamp& stamp) {
  std::memset(cfg.Editor, 0, sizeof cfg.Editor);
  // One unit is left for the terminating zero that the memset wrote: a name of 40 units keeps its
  // first 31.
  const std::size_t units = stamp.editor.size() < dev::kNameUnits - 1 ? stamp.editor.size() : dev::kNameUnits - 1;
  std::memcpy(cfg.Editor, stamp.editor.data(), units * sizeof(char16_t));
  dev::StoreField(cfg, &dev::DevConfig::Date, stamp.date);
  dev::StoreField(cfg, &dev::DevConfig::Time, stamp.time);
}

void BuildResetKeepingBackup(char series, const dev::DevConfig& current, const Stamp& stamp, dev::DevConfig& out) {
  dev::MakeDefaultDevConfig(series, out);
  CopyBackup(current, out);
  ApplyStamp(out, stamp);
}

void BuildResetWithNewBackup(char series, const Stamp& stamp, dev::DevConfig& out) {
  dev::MakeDefaultDevConfig(series, out);
  ApplyStamp(out, stamp);
  dev::StoreConfigBackup(out);
}

void BuildBackupOfCurrent(dev::DevConfig& record, const Stamp& stamp) {
  ApplyStamp(record, stamp);
  dev::StoreConfigBackup(record);
}

// `read` and `out` have to be different records, because the backup is taken from `read` again
// after `out` has been overwritten.
FactorySource BuildFactoryResetRecord(const dev::DevConfig& read, char series, const Stamp& stamp,
                                      dev::DevConfig& out) {
  const std::uint16_t n = dev::LoadField(read, &dev::DevConfig::ConfigBackupLength);
  FactorySource source = FactorySource::SeriesDefaults;
  if (n >= 1 && n <= dev::kMaxConfigBackupLength) {
    // The backup is decoded from a copy: the record it is decoded over is
    // the one that holds it.
    const std::vector<std::uint8_t> backup(read.ConfigBackup, read.ConfigBackup + n);
    std::memcpy(&out, &read, sizeof out);
    // A decode that fails may already have changed `out`; the source then stays SeriesDefaults and
    // the block below builds the record again from defaults.
    if (dev::DecodeDevConfig(backup.data(), backup.size(), &out) > 0) source = FactorySource::Backup;
  }
  if (source == FactorySource::SeriesDefaults) {
    dev::MakeDefaultDevConfig(series, out);
    dev::MakeDefaultCalRect(out);
  }
  // An image may carry a backup field of its own; the frame's backup stays as it was.
  CopyBackup(read, out);
  ApplyStamp(out, stamp);
  return source;
}

}  // namespace ui
