// The Sensors Performance window's own three text tables, in English and
// Simplified Chinese. They are the window's, not the program's string
// tables: the same words go into the test logs byte for byte.
#include "pagelogic/SensorTexts.h"

#include <array>

namespace ui {
namespace {

// One text in both languages. The views point at string literals, which live as long as the
// program, so a row's texts can be handed out without copying. A row written as {} holds two empty
// views.
struct TextRow {
  std::u16string_view english;
  std::u16string_view chinese;
};

// ViewTextRow's values index this table directly, 0 to 22, so a row added or moved here needs the
// same change in the enum. The row numbers in the comments are not checked: too many rows fail to
// compile, but a missing one shifts those after it and leaves the last empty. The log's labels
// have rows of their own: row 0 says "Product SN" where row 16 says "Serial Number".
constexpr std::array<TextRow, 23> kViewTexts{{
    /*  0 */ {u"Product SN", u"序列号"},
    /*  1 */ {u"Order SN", u"订单号"},
    /*  2 */ {u"Max Touch", u"点数"},
    /*  3 */ {u"Manufacture Date", u"生产日期"},
    /*  4 */ {u"Version", u"版本号"},
    /*  5 */ {u"Signature", u"QTS签名"},
    /*  6 */ {u"Device Messages", u"状态信息"},
    /*  7 */ {u"NO ERRORS FOUND", u"没有任何错误"},
    /*  8 */ {u"Sensor Configuration", u"传感器装配"},
    /*  9 */ {u"Scanning...", u"正在扫描..."},
    /* 10 */ {u"This device is not supported for now", u"该功能暂不支持这个设备"},
    /* 11 */ {u"Device is initializing...", u"设备初始中..."},
    /* 12 */ {u"PASS", u"通过"},
    /* 13 */ {u"FAIL", u"不通过"},
    /* 14 */ {u"ERROR", u"错误"},
    /* 15 */ {u"CHECK", u"检测"},
    /* 16 */ {u"Serial Number", u"产品序列号"},
    /* 17 */ {u"Test Time Stamp", u"测试时间"},
    /* 18 */ {u"Firmware Version", u"Firmware版本号"},
    /* 19 */ {u"Score", u"性能评分"},
    /* 20 */ {u"Result", u"结论"},
    /* 21 */ {u"Sensors Performance", u"传感器性能"},
    /* 22 */
    {u"Do you want to save a test log for the connecting device?", u"当前触摸框的检测日志尚未保存，是否保存？"},
}};

// The row number is the bit number, so the blank rows must stay to keep the later texts on their
// bits: without row 8, bit 9 would read "Bad MaxC configuration". Row 32 lies past the last bit of
// a 32-bit word and is the counterpart of row 22.
constexpr std::array<TextRow, 33> kDeviceMessages{{
    /*  0 */ {u"Unknown problem with configuration file", u"配置文件未知问题"},
    /*  1 */ {u"Bad configuration file version", u"配置文件版本不正确"},
    /*  2 */ {u"Bad calibration parameters", u"校准参数有问题"},
    /*  3 */ {u"Failed to parse configuration file", u"配置文件解析不正确"},
    /*  4 */ {u"Touch calculator has run out of memories", u"算点程序已耗尽内存"},
    /*  5 */ {u"No touch point found", u"没有计算到触摸点"},
    /*  6 */ {u"No touch information to report", u"没有要报告的触摸点数据"},
    /*  7 */ {u"assert", u"断言检查已修复"},
    /*  8 */ {},  // no text
    /*  9 */ {u"Current frame was re-scanned", u"当前帧被重新扫描"},
    /* 10 */ {u"Bad MaxC configuration", u"MaxC配置有问题"},
    /* 11 */ {},  // no text
    /* 12 */ {},  // no text
    /* 13 */ {u"An EM controller refreshed its SSP", u"EM控制器刷新了SSP"},
    /* 14 */ {u"A PD controller refreshed its SSP", u"PD控制器刷新了SSP"},
    /* 15 */ {u"QTS initializer reported a warning", u"QTS初始化程序返回了未知警告"},
    /* 16 */ {u"Running on BULK protocol", u"设备运行在BULK模式"},
    /* 17 */ {u"Running on Windows HID protocol", u"设备运行在WINDOWS HID模式"},
    /* 18 */ {u"Running on Linux/Android HID protocol", u"设备运行在LINUX/安卓 HID模式"},
    /* 19 */ {u"Unknown message #19", u"19号未知信息"},
    /* 20 */ {u"Running on Mouse protocol", u"设备运行在鼠标模式"},
    /* 21 */ {u"Running on Mac OS", u"当前运行在Mac系统下"},
    /* 22 */ {u"This is a cold boot", u"刚才是冷启动"},
    /* 23 */ {u"M operation of EM or PD is not confirmed on time", u"EM、PD的M操作未获及时确认"},
    /* 24 */ {u"Unknown message #24", u"24号未知信息"},
    /* 25 */ {u"Bad report protocol configuration", u"配置文件设定的报文协议有问题"},
    /* 26 */ {u"Configuration update failed", u"配置文件在线更新未成功"},
    /* 27 */ {u"HID report has stopped", u"HID报点已停止"},
    /* 28 */ {u"Touch detectors have stopped working", u"触控检测模块已停止工作"},
    /* 29 */ {u"Touch calculator is turned off", u"触摸点计算模块已被关闭"},
    /* 30 */ {u"Watchdog reset detected", u"发生了看门狗复位"},
    /* 31 */ {u"System reset due to hard fault", u"代码错误引起重启"},
    /* 32 */ {u"Device was rebooted", u"设备已重启"},
}};

// Unlike the message table this one has no blank rows: bits without a known meaning, such as 9, 14
// and 27, get a text with their own number, so every bit from 0 to 31 gives a text, bit 0
// included.
constexpr std::array<TextRow, 32> kDeviceErrors{{
    /*  0 */ {u"ok", u"无"},
    /*  1 */ {u"QTS generic error", u"QTS程序错误"},
    /*  2 */ {u"QTS wrong version", u"QTS版本错误"},
    /*  3 */ {u"SP wrong version", u"SP版本错误"},
    /*  4 */ {u"SP bad data", u"SP数据解析错误"},
    /*  5 */ {u"Insufficient RAM for QTS", u"QTS初始化内存不够"},
    /*  6 */ {u"SSP bad data", u"SSP数据解析错误"},
    /*  7 */ {u"Insufficient RAM for SSP", u"SSP内存不够"},
    /*  8 */ {u"SSP not exist", u"SSP不存在"},
    /*  9 */ {u"Unknown error #9", u"9号未知错误"},
    /* 10 */ {u"QTS initializer returned with error", u"QTS初始化不正确"},
    /* 11 */ {u"SSP initializer returned with error", u"SSP初始化不正确"},
    /* 12 */ {u"SSP bad size", u"SSP文件大小不正确"},
    /* 13 */ {u"QTS initializer returned with unknown error", u"QTS初始化返回了未知错误"},
    /* 14 */ {u"Unknown error #14", u"14号未知错误"},
    /* 15 */ {u"Unknown error #15", u"15号未知错误"},
    /* 16 */ {u"Too many watchdog reset", u"经常出现看门狗复位"},
    /* 17 */ {u"Failed to communicate with EM controllers", u"EM控制器无程序或通讯异常"},
    /* 18 */ {u"Failed to configure EM sensors", u"EM传感器配置失败"},
    /* 19 */ {u"The number of EM sensors is not correct", u"EM传感器数量与SP记录不相符"},
    /* 20 */ {u"Unknown error #20", u"20号未知错误"},
    /* 21 */ {u"Unknown error #21", u"21号未知错误"},
    /* 22 */ {u"Unknown error #22", u"22号未知错误"},
    /* 23 */ {u"Failed to communicate with PD controllers", u"PD控制器无程序或通讯异常"},
    /* 24 */ {u"Failed to configure PD sensors", u"PD传感器配置失败"},
    /* 25 */ {u"The number of PD sensors is not correct", u"PD传感器数量与SP记录不相符"},
    /* 26 */ {u"Failed to access ROMs of EM/PD controllers", u"EM或PD控制器数据无法访问"},
    /* 27 */ {u"Unknown error #27", u"27号未知错误"},
    /* 28 */ {u"Bad CRC results from SSPs", u"SSP数据校验错误"},
    /* 29 */ {u"Too many hard fault", u"经常出现代码错误"},
    /* 30 */ {u"Bad QTS file", u"无效的QTS文件"},
    /* 31 */ {u"General error", u"一般错误"},
}};

// Shared by the three lookups. N comes from the table itself, so the bound follows when a table
// grows.
template <std::size_t N>
std::u16string_view Pick(const std::array<TextRow, N>& table, ViewLanguage language, unsigned row) {
  // Row 32 is inside the message table's 33 rows but outside the error table's 32, where it gives
  // an empty view. A caller cannot tell that from a blank row.
  if (row >= N) return {};
  return language == ViewLanguage::Chinese ? table[row].chinese : table[row].english;
}

}  // namespace

ViewLanguage ViewLanguageOf(std::uint16_t languageId) {
  // 2052 is 0x0804. The whole id must match, so other Chinese ids, such as 1028 for Taiwan, give
  // English.
  return languageId == 2052 ? ViewLanguage::Chinese : ViewLanguage::English;
}

std::u16string_view ViewText(ViewLanguage language, ViewTextRow row) {
  // The enum is scoped, so its value needs the cast to serve as an index.
  return Pick(kViewTexts, language, static_cast<unsigned>(row));
}

std::u16string_view DeviceMessageText(ViewLanguage language, unsigned row) {
  return Pick(kDeviceMessages, language, row);
}

// Takes a bit number, not the error word: for the word 0x14 the caller asks for bits 2 and 4.
std::u16string_view DeviceErrorText(ViewLanguage language, unsigned bit) { return Pick(kDeviceErrors, language, bit); }

}  // namespace ui
