# The texts typed into the Status page's command field that reach the service
# functions. They are the build's to set, like the frame identifiers: the
# defaults are the ones the frames' service staff use.
set(ServiceCmdRestart        "Kzwoplu!"      CACHE STRING "Service command: plain restart")
set(ServiceCmdRestartBulk    "Vomquiznafe!"  CACHE STRING "Service command: restart in bulk report mode")
set(ServiceCmdRestartHid     "JaxoniteWY!"   CACHE STRING "Service command: restart in HID report mode")
set(ServiceCmdRestartMouse   "GlimvarPodex!" CACHE STRING "Service command: restart in mouse report mode")
set(ServiceCmdMouseProtocol  "FlundiCavex!"  CACHE STRING "Service command: report protocol mouse")
set(ServiceCmdEditor         "BrowdeTK!"     CACHE STRING "Service command: servicing editor")
set(ServiceCmdEditorAlt      "DwqTN!"        CACHE STRING "Service command: servicing editor (second text)")
set(ServiceCmdQrCode         "ZVW!"          CACHE STRING "Service command: status summary as a QR code")
set(ServiceCmdResetKeep      "HimpoLan!"     CACHE STRING "Service command: series defaults, backup kept")
set(ServiceCmdResetBackup    "YulbaNosTef!"  CACHE STRING "Service command: series defaults as the new backup")
set(ServiceCmdStoreBackup    "MepGhu!"       CACHE STRING "Service command: current configuration as the backup")
set(ServiceCmdBootLoader     "CrodfinUX!"    CACHE STRING "Service command: restart into the boot loader")

# Printable ASCII without quote or backslash, so each stands in the header as it is.
foreach(var ServiceCmdRestart ServiceCmdRestartBulk ServiceCmdRestartHid ServiceCmdRestartMouse
            ServiceCmdMouseProtocol ServiceCmdEditor ServiceCmdEditorAlt ServiceCmdQrCode
            ServiceCmdResetKeep ServiceCmdResetBackup ServiceCmdStoreBackup ServiceCmdBootLoader)
  if(NOT "${${var}}" MATCHES "^[] !#-[^-~]+$")
    message(FATAL_ERROR "${var} must be printable ASCII without '\"' or '\\', got '${${var}}'")
  endif()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/ServiceCommands.h.in
               ${PELMORIX_GENERATED_DIR}/ServiceCommandTexts.h @ONLY)
