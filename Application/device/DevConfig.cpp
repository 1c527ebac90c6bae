/*
 * Fills configuration records with defaults, stores an encoded copy of a record inside itself, and
 * derives the short settings and their wire bytes. The two default makers run in order: the record
 * first, then calibration rectangle 0, which copies its target and switches from the record. Short
 * settings also take two steps, extraction from the record and then byte-by-byte encoding.
 */
#include "device/DevConfig.h"

#include <cstring>

#include "device/ByteOrder.h"
#include "device/DevConfigCodec.h"

namespace dev {

void MakeDefaultDevConfig(char series, DevConfig& cfg) {
  // Leaves all three rectangle counts and the backup length at 0, so a default record has no
  // calibration rectangle until MakeDefaultCalRect adds one.
  std::memset(&cfg, 0, sizeof cfg);
  const bool seriesD = series == 'D' || series == 'd';
  // These bits make 0x101F05; series D adds two more for 0x305F05. The low byte is 5 in both, and
  // that is what MakeDefaultCalRect stores as Protocol.
  std::uint32_t fun = FunBit::RButton | FunBit::Hid | FunBit::AxisMask | FunBit::AreaMask | FunBit::AutoReset |
                      FunBit::CalCoord | FunBit::CalOutArea | FunBit::Palm;
  if (seriesD) fun |= FunBit::NoWaitUsbEnum | FunBit::ErrorLedGuess;
  StoreField(cfg, &DevConfig::FunSettings, fun);
  // StoreField deduces its type from both the member and the value, so a 16-bit field needs the
  // cast; a plain int would not compile.
  StoreField(cfg, &DevConfig::DeadContactsKillTime, static_cast<std::uint16_t>(seriesD ? 16 : 0));
  cfg.ReportProtocol = 1;
  cfg.SmoothQuality = 255;
  StoreField(cfg, &DevConfig::MaxPointSizeMM, static_cast<std::uint16_t>(2500));
  StoreField(cfg, &DevConfig::IP, static_cast<std::uint32_t>(0x7F000001));
  // Bit 15 is clear in this word and the next, so the ports are set but their switches are off.
  StoreField(cfg, &DevConfig::TUIO, static_cast<std::uint16_t>(3333));
  StoreField(cfg, &DevConfig::FLASH, static_cast<std::uint16_t>(3000));
}

void MakeDefaultCalRect(DevConfig& cfg) {
  cfg.CalRectCount = 1;
  CalRect& r = cfg.CalRects[0];
  StoreField(r, &CalRect::IP, LoadField(cfg, &DevConfig::IP));
  StoreField(r, &CalRect::TUIO, LoadField(cfg, &DevConfig::TUIO));
  StoreField(r, &CalRect::FLASH, LoadField(cfg, &DevConfig::FLASH));
  // The area's protocol is taken from the low byte of the function switches,
  // not from ReportProtocol; stored records rely on this.
  r.Protocol = static_cast<std::uint8_t>(LoadField(cfg, &DevConfig::FunSettings) & 0xFF);
  r.TouchRectId = 0;
  r.MonitorId = 0;
  r.MonitorRotate = 0;
  StoreField(r, &CalRect::MonitorVirtualX, 0);
  StoreField(r, &CalRect::MonitorVirtualY, 0);
  StoreField(r, &CalRect::MonitorVirtualWidth, 1920);
  StoreField(r, &CalRect::MonitorVirtualHeight, 1080);
  StoreField(r, &CalRect::VirtualCoordrdinateX, 0);
  StoreField(r, &CalRect::VirtualCoordrdinateY, 0);
  StoreField(r, &CalRect::VirtualCoordinateWidth, 1920);
  StoreField(r, &CalRect::VirtualCoordinateHeight, 1080);
  r.StretchLeft = 15;
  r.StretchRight = 15;
  r.StretchTop = 15;
  r.StretchBottom = 15;
  StoreField(r, &CalRect::TouchCoordinateX, static_cast<std::int16_t>(16384));
  StoreField(r, &CalRect::TouchCoordinateY, static_cast<std::int16_t>(16384));
  StoreField(r, &CalRect::TouchHorCoordinateDx, static_cast<std::int16_t>(-16384));
  StoreField(r, &CalRect::TouchHorCoordinateDy, static_cast<std::int16_t>(0));
  StoreField(r, &CalRect::TouchVerCoordinateDx, static_cast<std::int16_t>(0));
  StoreField(r, &CalRect::TouchVerCoordinateDy, static_cast<std::int16_t>(16384));
}

int StoreConfigBackup(DevConfig& cfg) {
  // The current backup is left out of the new one; on failure it is kept.
  const std::uint16_t oldLength = LoadField(cfg, &DevConfig::ConfigBackupLength);
  StoreField(cfg, &DevConfig::ConfigBackupLength, static_cast<std::uint16_t>(0));
  // With a null buffer this pass only measures, so an oversized image is found before any backup
  // byte changes.
  const int length = EncodeDevConfig(cfg, nullptr);
  if (length > static_cast<int>(kMaxConfigBackupLength)) {
    StoreField(cfg, &DevConfig::ConfigBackupLength, oldLength);
    return -1;
  }
  // Encoding goes to a local buffer because the record being read contains the destination. The
  // 2047 limit keeps the image within these 2048 bytes.
  std::uint8_t image[kConfigBackupSize];
  EncodeDevConfig(cfg, image);
  // Bytes past `length` keep their earlier content; ConfigBackupLength alone tells where the image
  // ends.
  std::memcpy(cfg.ConfigBackup, image, static_cast<std::size_t>(length));
  StoreField(cfg, &DevConfig::ConfigBackupLength, static_cast<std::uint16_t>(length));
  return length;
}

void MakeShortSettings(const DevConfig& cfg, ShortSettings& out) {
  out = ShortSettings{};
  out.FunSettings = LoadField(cfg, &DevConfig::FunSettings);
  out.SmoothQuality = cfg.SmoothQuality;
  out.SensitivityGrade = cfg.SensitivityGrade;
  out.SensitivityGradeEx = cfg.SensitivityGradeEx;
  out.MaxPointSizeMM = LoadField(cfg, &DevConfig::MaxPointSizeMM);
  out.MinPointSizeMM = LoadField(cfg, &DevConfig::MinPointSizeMM);
  // Without a calibration rectangle the stretches stay 0 from the reset above; with several, only
  // the first counts.
  if (cfg.CalRectCount != 0) {
    const CalRect& r = cfg.CalRects[0];
    out.StretchLeft = r.StretchLeft;
    out.StretchRight = r.StretchRight;
    out.StretchTop = r.StretchTop;
    out.StretchBottom = r.StretchBottom;
  }
}

int EncodeShortSettings(const ShortSettings& s, std::uint8_t* out) {
  if (out != nullptr) {
    // The wire order differs from the struct, which also has a pad byte, so fields are placed
    // singly. A MaxPointSizeMM of 2500 (0x09C4) goes out as C4 09.
    StoreU16(out + 0, static_cast<std::uint16_t>(kShortSettingsWireSize));
    out[2] = kImageMarker;
    out[3] = s.SmoothQuality;
    out[4] = s.SensitivityGrade;
    out[5] = s.SensitivityGradeEx;
    StoreU16(out + 6, s.MaxPointSizeMM);
    StoreU16(out + 8, s.MinPointSizeMM);
    StoreU32(out + 10, s.FunSettings);
    // The cast keeps the bit pattern: a stretch of -1 is sent as 0xFF.
    out[14] = static_cast<std::uint8_t>(s.StretchLeft);
    out[15] = static_cast<std::uint8_t>(s.StretchRight);
    out[16] = static_cast<std::uint8_t>(s.StretchTop);
    out[17] = static_cast<std::uint8_t>(s.StretchBottom);
  }
  return static_cast<int>(kShortSettingsWireSize);
}

}  // namespace dev
