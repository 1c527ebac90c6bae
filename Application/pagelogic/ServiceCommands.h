// The Status page's service commands: the texts typed into its command field
// and what each one runs. The texts are the build's settings; a text is a
// command only when it equals one exactly (case and blanks included).
#pragma once
#include <optional>
#include <string_view>

#include "device/DevCommands.h"

namespace ui {

enum class ServiceCommand : std::uint8_t {
  None,
  RestartPlain,     // restart, value 6
  RestartBulk,      // restart into bulk report mode, value 0
  RestartHid,       // restart into HID report mode, value 1
  RestartMouse,     // restart into mouse report mode, value 4
  MouseProtocol,    // report protocol of the record := mouse, written back
  ServicingEditor,  // the record as text in the servicing editor
  QrCode,           // the summary as a QR code
  ResetKeepBackup,  // series defaults, the frame's backup kept
  ResetNewBackup,   // series defaults, stored as the new backup too
  StoreBackup,      // the current record stored as its own backup
  BootLoader,       // restart into the boot loader, value 0xBD
};

ServiceCommand ParseServiceCommand(std::u16string_view text);

// The restart a command asks for; none for the others.
std::optional<dev::RebootTarget> RestartTargetOf(ServiceCommand command);

}  // namespace ui
