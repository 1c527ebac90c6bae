/*
 * Turns a text into a service command by exact lookup in a fixed table, and maps the commands that
 * restart the device to their reboot target.
 */
#include "pagelogic/ServiceCommands.h"

#include <array>
#include <utility>

#include "ServiceCommandTexts.h"

namespace ui {

ServiceCommand ParseServiceCommand(std::u16string_view text) {
  // Two texts lead to ServicingEditor. A new command needs a row here and a larger array size.
  static constexpr std::array<std::pair<const char16_t*, ServiceCommand>, 12> kCommands{{
      {ids::kCmdRestart, ServiceCommand::RestartPlain},
      {ids::kCmdRestartBulk, ServiceCommand::RestartBulk},
      {ids::kCmdRestartHid, ServiceCommand::RestartHid},
      {ids::kCmdRestartMouse, ServiceCommand::RestartMouse},
      {ids::kCmdMouseProtocol, ServiceCommand::MouseProtocol},
      {ids::kCmdEditor, ServiceCommand::ServicingEditor},
      {ids::kCmdEditorAlt, ServiceCommand::ServicingEditor},
      {ids::kCmdQrCode, ServiceCommand::QrCode},
      {ids::kCmdResetKeep, ServiceCommand::ResetKeepBackup},
      {ids::kCmdResetBackup, ServiceCommand::ResetNewBackup},
      {ids::kCmdStoreBackup, ServiceCommand::StoreBackup},
      {ids::kCmdBootLoader, ServiceCommand::BootLoader},
  }};
  // Empty text gives None before the table is looked at.
  if (text.empty()) return ServiceCommand::None;
  // The whole text must match, case and spaces included.
  for (const auto& [t, command] : kCommands)
    if (text == t) return command;
  return ServiceCommand::None;
}

std::optional<dev::RebootTarget> RestartTargetOf(ServiceCommand command) {
  switch (command) {
    case ServiceCommand::RestartPlain: return dev::RebootPlain;
    case ServiceCommand::RestartBulk: return dev::RebootBulkProtocol;
    case ServiceCommand::RestartHid: return dev::RebootHidProtocol;
    case ServiceCommand::RestartMouse: return dev::RebootMouseProtocol;
    case ServiceCommand::BootLoader: return dev::RebootLoader;
    // Commands without a reboot target here, QrCode or StoreBackup for example, give nullopt, so a
    // caller must test the result before using it.
    default: return std::nullopt;
  }
}

}  // namespace ui
