// The program's private window messages (WM_USER + n), shared by the main
// dialog, the pages, their workers and the dialogs they open.
#pragma once
#include <cstdint>

namespace ui {

constexpr std::uint32_t WM_USER = 0x400;
constexpr std::uint32_t WM_CALWINDOW_CLOSED = WM_USER + 22;
constexpr std::uint32_t WM_DEV_CHANGED = WM_USER + 100;
constexpr std::uint32_t WM_DEV_ARRIVED = WM_USER + 101;
constexpr std::uint32_t WM_DEV_REMOVED = WM_USER + 102;
constexpr std::uint32_t WM_SHOW_STATUS = WM_USER + 103;
constexpr std::uint32_t WM_LANGUAGE_CHANGED = WM_USER + 105;
constexpr std::uint32_t WM_DIAG_PROGRESS = WM_USER + 106;
constexpr std::uint32_t WM_PAGE_SHOWN = WM_USER + 108;
constexpr std::uint32_t WM_PAGE_HIDDEN = WM_USER + 109;
constexpr std::uint32_t WM_PROGRESS_START = WM_USER + 111;
constexpr std::uint32_t WM_PROGRESS_SUCCESS = WM_USER + 112;
constexpr std::uint32_t WM_PROGRESS_FAILURE = WM_USER + 113;
constexpr std::uint32_t WM_TOUCH_READER_START = WM_USER + 114;
constexpr std::uint32_t WM_TOUCH_READER_STOP = WM_USER + 115;

// Status-line severities: the low byte of WM_SHOW_STATUS's wParam.
constexpr std::uint8_t kStatusInfo = 0;
constexpr std::uint8_t kStatusWarning = 1;
constexpr std::uint8_t kStatusError = 2;
// lParam for an error that does not blink.
constexpr std::int32_t kStatusSteady = 4;

constexpr std::uintptr_t StatusCode(std::uint32_t stringId, std::uint8_t kind) {
  return (static_cast<std::uintptr_t>(stringId) << 16) | kind;
}

}  // namespace ui
