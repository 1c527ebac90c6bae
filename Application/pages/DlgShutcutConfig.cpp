/*
 * Runs the modal editor for the icon strips along a frame's sides. SetDevice has to come before
 * exec, because OnInitDialog derives the working record from the device record once. Read loads
 * the chosen side's block from the working record into the grid and m_aRows, and Save builds that
 * block again from them. OK alone goes to the device: it composes a fresh record from both copies
 * and writes it if the icon fields differ. A touch reader thread, started and stopped by posted
 * events, uses the device record, and closing_ keeps handlers that run while events are pumped
 * from starting new work.
 */
#include "pages/DlgShutcutConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "pagelogic/Trace.h"
#include "shell/Controls.h"
#include "shell/PageDialogs.h"
#include "shell/PanelEvent.h"
#include "shell/UiWait.h"
#include "strings/StringTables.h"

namespace ui {

// Grid row r takes its five control ids from entry r. The numbers follow no formula (the third id
// runs 1221, 1224, 1225 and drops back to 1222 in the ninth entry), so they have to be looked up,
// not computed.
const std::array<IconRowIds, kMaxIcons> kIconRowIds = {{
    {1174, 1004, 1221, 1005, 1254}, {1175, 1006, 1224, 1007, 1255}, {1176, 1008, 1225, 1010, 1256},
    {1177, 1011, 1226, 1012, 1257}, {1178, 1013, 1227, 1014, 1258}, {1179, 1015, 1228, 1016, 1259},
    {1180, 1017, 1229, 1018, 1260}, {1181, 1020, 1230, 1021, 1261}, {1182, 1022, 1222, 1043, 1262},
    {1183, 1047, 1231, 1023, 1263}, {1184, 1049, 1232, 1024, 1264}, {1185, 1055, 1233, 1025, 1265},
    {1186, 1069, 1234, 1026, 1266}, {1187, 1074, 1235, 1027, 1267}, {1188, 1079, 1236, 1028, 1268},
    {1189, 1084, 1237, 1029, 1269}, {1190, 1030, 1239, 1090, 1270}, {1191, 1031, 1238, 1095, 1271},
    {1192, 1033, 1240, 1100, 1272}, {1193, 1034, 1241, 1105, 1273}, {1194, 1035, 1242, 1110, 1274},
    {1195, 1036, 1243, 1115, 1275}, {1196, 1037, 1244, 1120, 1276}, {1197, 1038, 1245, 1125, 1277},
    {1198, 1039, 1223, 1130, 1278}, {1199, 1048, 1246, 1135, 1279}, {1200, 1050, 1247, 1140, 1280},
    {1201, 1056, 1248, 1145, 1281}, {1202, 1070, 1249, 1150, 1282}, {1203, 1075, 1250, 1155, 1283},
    {1204, 1080, 1251, 1160, 1284}, {1205, 1085, 1252, 1165, 1285},
}};

namespace {

QString LangText(std::uint32_t id) { return QString::fromUtf16(GetLangString(id)); }
QString FromU16(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
// utf16() points into the QString's own buffer, so the characters are copied out while s is alive;
// the explicit size makes the copy independent of a terminator.
std::u16string ToU16(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
}

// Texts of the write's outcome, the same in every language.
const QString kWrittenText = QStringLiteral("OK");
const QString kWriteFailedText = QStringLiteral("Failed to Write Config\uFF01");
const QString kWriteCaption = QStringLiteral("DaltreaV7");

// A push button inside a QDialog is autoDefault from the start, so both flags are cleared on each
// button made here. Enter is then left to keyPressEvent.
QPushButton* Button(QWidget* parent, int id) {
  auto* b = new QPushButton(parent);
  SetControlId(b, id);
  // Enter must never press one of these: OK would write.
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

// The width is that of `chars` zeros plus 16 pixels and is separate from maxLength: the count
// field takes 2 characters but has room for 3.
QLineEdit* NumberEditor(QWidget* parent, int id, int maxLength, int chars) {
  auto* e = new QLineEdit(parent);
  SetControlId(e, id);
  e->setMaxLength(maxLength);
  e->setFixedWidth(e->fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('0'))) + 16);
  return e;
}

// Unlike a label from TextLabel, this one is not registered for a language text, so "mm" stays as
// it is given here.
QLabel* Label(QWidget* parent, const QString& text) { return new QLabel(text, parent); }

// Drops typed characters other than digits; pastes and editing keys pass,
// so a pasted text still reaches the change handler.
class DigitsOnly final : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Returning true swallows the event before the edit sees it. Only key presses are judged, so
  // text that arrives another way still has to be parsed by the change handlers.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    const auto* k = static_cast<QKeyEvent*>(e);
    if (k->matches(QKeySequence::Paste)) return false;
    const QString t = k->text();
    // Keys without text, such as the arrows, and combinations with Ctrl, Alt or Meta are commands
    // rather than input, so they pass.
    if (t.isEmpty() || (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
    // Backspace and similar keys carry a control character as text; isPrint is false for it, so
    // they get through. '7' passes and 'a' is dropped.
    for (QChar c : t)
      if (c.isPrint() && (c < QLatin1Char('0') || c > QLatin1Char('9'))) return true;
    return false;
  }
};

// X11 and Wayland hand the evdev key code + 8 as the scan code.
std::uint32_t VirtualKeyOfEvdev(std::uint32_t code) {
  // The range checks below must match the lengths of these tables: 10 letters for 16 to 25, 9 for
  // 30 to 38 and 7 for 44 to 50.
  static constexpr std::uint8_t kLetters1[] = {'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P'};  // 16..25
  static constexpr std::uint8_t kLetters2[] = {'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L'};       // 30..38
  static constexpr std::uint8_t kLetters3[] = {'Z', 'X', 'C', 'V', 'B', 'N', 'M'};                 // 44..50
  // The digits 1 to 9 are consecutive in both numberings: code 4 gives 0x31 + 2 = 0x33, the key
  // '3'. Zero comes after 9 on the keyboard but before 1 in the virtual keys, hence its own line.
  if (code >= 2 && code <= 10) return 0x31 + (code - 2);
  if (code == 11) return 0x30;
  if (code >= 16 && code <= 25) return kLetters1[code - 16];
  if (code >= 30 && code <= 38) return kLetters2[code - 30];
  if (code >= 44 && code <= 50) return kLetters3[code - 44];
  // F1 to F10 are consecutive, so code 68 gives 0x79. F11 and F12 have the separate codes 87 and
  // 88 and are handled in the switch.
  if (code >= 59 && code <= 68) return 0x70 + (code - 59);
  switch (code) {
    case 1: return 0x1B;
    case 12: return 0xBD;
    case 13: return 0xBB;
    case 14: return 0x08;
    case 15: return 0x09;
    case 26: return 0xDB;
    case 27: return 0xDD;
    case 28:
    case 96: return 0x0D;
    case 29:
    case 97: return Vk::Control;
    case 39: return 0xBA;
    case 40: return 0xDE;
    case 41: return 0xC0;
    case 42:
    case 54: return Vk::Shift;
    case 43: return 0xDC;
    case 51: return 0xBC;
    case 52: return 0xBE;
    case 53: return 0xBF;
    case 55: return 0x6A;
    case 56:
    case 100: return Vk::Alt;
    case 57: return 0x20;
    case 58: return 0x14;
    // A scan code does not change with Num Lock, so code 71 is keypad 7 even when Qt reports Home.
    // The keypad counts 7-8-9, 4-5-6, 1-2-3 from the top, which is why each key has its own case.
    case 70: return 0x91;
    case 71: return 0x67;
    case 72: return 0x68;
    case 73: return 0x69;
    case 74: return 0x6D;
    case 75: return 0x64;
    case 76: return 0x65;
    case 77: return 0x66;
    case 78: return 0x6B;
    case 79: return 0x61;
    case 80: return 0x62;
    case 81: return 0x63;
    case 82: return 0x60;
    case 83: return 0x6E;
    case 87: return 0x7A;
    case 88: return 0x7B;
    case 98: return 0x6F;
    case 99: return 0x2C;
    case 102: return 0x24;
    case 103: return 0x26;
    case 104: return 0x21;
    case 105: return 0x25;
    case 106: return 0x27;
    case 107: return 0x23;
    case 108: return 0x28;
    case 109: return 0x22;
    case 110: return 0x2D;
    case 111: return 0x2E;
    case 119: return 0x13;
    case 125: return Vk::LeftWin;
    case 126: return Vk::RightWin;
    // Zero means no mapping; VirtualKeyOf then tries the Qt key instead.
    default: return 0;
  }
}

// The fallback goes by the meaning Qt gives the key, not by its position. The keypad flag
// separates keys that share a Qt code: Key_5 is 0x35 on the main row and 0x65 on the keypad.
std::uint32_t VirtualKeyOfQtKey(int key, bool keypad) {
  if (key >= Qt::Key_0 && key <= Qt::Key_9)
    return (keypad ? 0x60u : 0x30u) + static_cast<std::uint32_t>(key - Qt::Key_0);
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 0x41u + static_cast<std::uint32_t>(key - Qt::Key_A);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 0x70u + static_cast<std::uint32_t>(key - Qt::Key_F1);
  // This has to come before the general switch, which also knows plus, minus, period, slash and
  // asterisk but maps them to main-row keys: keypad plus is 0x6B, main-row plus 0xBB.
  if (keypad) {
    switch (key) {
      case Qt::Key_Plus: return 0x6B;
      case Qt::Key_Minus: return 0x6D;
      case Qt::Key_Period: return 0x6E;
      case Qt::Key_Slash: return 0x6F;
      case Qt::Key_Asterisk: return 0x6A;
      default: break;
    }
  }
  switch (key) {
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Print: return 0x2C;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Backspace: return 0x08;
    // Qt reports Shift+Tab as Backtab; both are the same physical key.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_ScrollLock: return 0x91;
    case Qt::Key_Control: return Vk::Control;
    case Qt::Key_Shift: return Vk::Shift;
    case Qt::Key_Alt: return Vk::Alt;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return Vk::LeftWin;
    case Qt::Key_Super_R: return Vk::RightWin;
    // The main-row keys, shifted or not (US layout).
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Period:
    case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Slash:
    case Qt::Key_Question: return 0xBF;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 0xC0;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 0xDE;
    // With Shift held Qt reports the symbol instead of the digit, so '!' has to lead back to key 1
    // and ')' to key 0.
    case Qt::Key_Exclam: return 0x31;
    case Qt::Key_At: return 0x32;
    case Qt::Key_NumberSign: return 0x33;
    case Qt::Key_Dollar: return 0x34;
    case Qt::Key_Percent: return 0x35;
    case Qt::Key_AsciiCircum: return 0x36;
    case Qt::Key_Ampersand: return 0x37;
    case Qt::Key_Asterisk: return 0x38;
    case Qt::Key_ParenLeft: return 0x39;
    case Qt::Key_ParenRight: return 0x30;
    default: return 0;
  }
}

// Both Windows keys share one bit, so the side is lost here. Other keys give 0, which lets the
// caller OR the result in without a test.
std::uint8_t ModifierBitOfVk(std::uint32_t vk) {
  switch (vk) {
    case Vk::Control: return dev::KeyConfigBit::Ctrl;
    case Vk::Shift: return dev::KeyConfigBit::Shift;
    case Vk::Alt: return dev::KeyConfigBit::Alt;
    case Vk::LeftWin:
    case Vk::RightWin: return dev::KeyConfigBit::Win;
    default: return 0;
  }
}

}  // namespace

// The physical key comes first, so the result does not depend on the layout: scan code 38 on xcb
// is evdev 30 and gives 'A' whatever letter is printed there. The test for more than 8 keeps the
// unsigned subtraction from wrapping, and other platforms number their scan codes differently, so
// they use the Qt key.
std::uint32_t VirtualKeyOf(const QKeyEvent& e) {
  const QString platform = QGuiApplication::platformName();
  if (e.nativeScanCode() > 8 && (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"))))
    if (const std::uint32_t vk = VirtualKeyOfEvdev(e.nativeScanCode() - 8)) return vk;
  return VirtualKeyOfQtKey(e.key(), e.modifiers().testFlag(Qt::KeypadModifier));
}

// The services are moved into services_ first and read from there afterwards, so services_ must
// stay declared before dialogs_. The controls are built without language texts and device data;
// both arrive in OnInitDialog.
CDlgShutcutConfig::CDlgShutcutConfig(ShortcutEditorServices services)
    : QDialog(nullptr),
      services_(std::move(services)),
      dialogs_(services_.dialogs != nullptr ? *services_.dialogs : DesktopDialogs()),
      m_pDevConfig(std::make_unique<dev::DevConfig>()),
      m_pWorkConfig(std::make_unique<dev::DevConfig>()) {
  setObjectName(QStringLiteral("ShortcutIconEditor"));
  std::memset(m_pDevConfig.get(), 0, sizeof(dev::DevConfig));
  std::memset(m_pWorkConfig.get(), 0, sizeof(dev::DevConfig));
  BuildControls();
}

// The reader thread works on this object's flags and record, and destroying a joinable std::thread
// ends the program, so the thread is joined before any member goes.
CDlgShutcutConfig::~CDlgShutcutConfig() {
  OnTouchReaderStop();
  Trace("--- CDlgShutcutConfig::OnDestroy\r\n");
}

// The record is copied, so the caller's may go afterwards, while the device is kept alive through
// shared ownership. A call after OnInitDialog would not reach the working record or the controls.
void CDlgShutcutConfig::SetDevice(std::shared_ptr<TouchDevice> device, const dev::DevConfig& record) {
  m_pDevice = std::move(device);
  std::memcpy(m_pDevConfig.get(), &record, sizeof record);
}

// Notes the label with its text id; OnInitDialog goes through labelTexts_ and fills in the
// language text. A label made without this stays blank unless its text is set elsewhere.
QLabel* CDlgShutcutConfig::TextLabel(QWidget* parent, std::uint32_t textId) {
  auto* l = new QLabel(parent);
  labelTexts_.emplace_back(l, textId);
  return l;
}

void CDlgShutcutConfig::BuildControls() {
  auto* top = new QVBoxLayout(this);
  // The settings scroll on a screen too small for them; OK stays below.
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  auto* content = new QWidget(scroll_);
  auto* settings = new QVBoxLayout(content);
  settings->setContentsMargins(0, 0, 0, 0);

  auto* position = new QGroupBox(content);
  position->setObjectName(QStringLiteral("PositionGroup"));
  auto* posRow = new QHBoxLayout(position);
  posRow->addWidget(TextLabel(position, 284));
  static constexpr int kCheckIds[4] = {kIdCheckLeft, kIdCheckRight, kIdCheckTop, kIdCheckBottom};
  for (int i = 0; i < 4; ++i) {
    sides_[i] = new QCheckBox(position);
    SetControlId(sides_[i], kCheckIds[i]);
    // clicked comes from the user only, not from setChecked. OnInitDialog can therefore tick all
    // four boxes and then fill the combo box once.
    connect(sides_[i], &QCheckBox::clicked, this, [this] { FillSideCombo(); });
    posRow->addWidget(sides_[i]);
  }
  posRow->addStretch(1);
  calibrate_ = Button(position, kIdIconsCalibration);
  connect(calibrate_, &QPushButton::clicked, this, &CDlgShutcutConfig::OnBnClickedIconsCalibration);
  posRow->addWidget(calibrate_);
  settings->addWidget(position);

  auto* shortcuts = new QGroupBox(content);
  shortcuts->setObjectName(QStringLiteral("ShortcutGroup"));
  auto* box = new QVBoxLayout(shortcuts);

  auto* sideRow = new QHBoxLayout;
  sideRow->addWidget(TextLabel(shortcuts, 284));
  sideCombo_ = new QComboBox(shortcuts);
  SetControlId(sideCombo_, kIdSideCombo);
  sideCombo_->setMinimumContentsLength(8);
  // activated is not emitted by setCurrentIndex. Code that selects a side itself has to call the
  // handler too, as OnInitDialog does.
  connect(sideCombo_, &QComboBox::activated, this, [this] { OnCbnSelchangeSide(); });
  sideRow->addWidget(sideCombo_);
  read_ = Button(shortcuts, kIdRead);
  connect(read_, &QPushButton::clicked, this, &CDlgShutcutConfig::OnBnClickedRead);
  save_ = Button(shortcuts, kIdSave);
  connect(save_, &QPushButton::clicked, this, &CDlgShutcutConfig::OnBnClickedSave);
  sideRow->addWidget(read_);
  sideRow->addWidget(save_);
  sideRow->addSpacing(24);

  // One filter object serves all the number fields; it holds no state, and the dialog owns it.
  auto* digits = new DigitsOnly(this);
  count_ = NumberEditor(shortcuts, kIdIconCount, 2, 3);
  width_ = NumberEditor(shortcuts, kIdIconWidth, 3, 4);
  height_ = NumberEditor(shortcuts, kIdIconHeight, 3, 4);
  for (QLineEdit* e : {count_, width_, height_}) e->installEventFilter(digits);
  // textChanged also fires when code sets a new text. OnBnClickedRead relies on that to bring
  // m_nIconCount, m_nIconWidth and m_nIconHeight up to date.
  connect(count_, &QLineEdit::textChanged, this, &CDlgShutcutConfig::OnEnChangeIconCount);
  connect(width_, &QLineEdit::textChanged, this, &CDlgShutcutConfig::OnEnChangeIconWidth);
  connect(height_, &QLineEdit::textChanged, this, &CDlgShutcutConfig::OnEnChangeIconHeight);
  auto* countLabel = TextLabel(shortcuts, 298);
  auto* widthLabel = TextLabel(shortcuts, 299);
  auto* heightLabel = TextLabel(shortcuts, 300);
  sideRow->addWidget(countLabel);
  sideRow->addWidget(count_);
  sideRow->addSpacing(12);
  sideRow->addWidget(widthLabel);
  sideRow->addWidget(width_);
  sideRow->addWidget(Label(shortcuts, QStringLiteral("mm")));
  sideRow->addSpacing(12);
  sideRow->addWidget(heightLabel);
  sideRow->addWidget(height_);
  sideRow->addWidget(Label(shortcuts, QStringLiteral("mm")));
  sideRow->addStretch(1);
  box->addLayout(sideRow);

  auto* allRow = new QHBoxLayout;
  auto* allLabel = TextLabel(shortcuts, 310);
  allRow->addWidget(allLabel);
  allType_ = new QComboBox(shortcuts);
  SetControlId(allType_, kIdAllType);
  // Sized by the type names before the first show too, so the fit to the screen knows its width.
  allType_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  connect(allType_, &QComboBox::activated, this, [this] { OnCbnSelchangeAllType(); });
  allRow->addWidget(allType_);
  auto* allSpacingLabel = TextLabel(shortcuts, 301);
  allRow->addWidget(allSpacingLabel);
  allSpacing_ = NumberEditor(shortcuts, kIdAllSpacing, 3, 4);
  allSpacing_->installEventFilter(digits);
  connect(allSpacing_, &QLineEdit::textChanged, this, &CDlgShutcutConfig::OnEnChangeAllSpacing);
  allRow->addWidget(allSpacing_);
  allRow->addWidget(Label(shortcuts, QStringLiteral("mm")));
  allRow->addStretch(1);
  box->addLayout(allRow);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  // A long key combination serves as the sample for the width, so captured texts have room in the
  // fixed-size field.
  const int valueWidth = fontMetrics().horizontalAdvance(QStringLiteral("Ctrl+Alt+Shift+WIN+CapsLk+PrtSc")) + 12;
  for (int r = 0; r < static_cast<int>(kMaxIcons); ++r) {
    RowControls& c = rows_[static_cast<std::size_t>(r)];
    const IconRowIds& ids = kIconRowIds[static_cast<std::size_t>(r)];
    c.type = new QComboBox(shortcuts);
    SetControlId(c.type, ids.type);
    c.type->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(c.type, &QComboBox::activated, this, [this, r] { SetIconType(r); });
    c.value = new QLineEdit(shortcuts);
    SetControlId(c.value, ids.value);
    // Nobody types into this field directly: its text comes from a captured key press, the message
    // dialog or Read. The dialog itself filters its events.
    c.value->setReadOnly(true);
    c.value->setFixedWidth(valueWidth);
    c.value->installEventFilter(this);
    c.spacingLabel = TextLabel(shortcuts, 301);
    SetControlId(c.spacingLabel, ids.spacingLabel);
    c.spacing = NumberEditor(shortcuts, ids.spacing, 3, 4);
    c.spacing->installEventFilter(digits);
    c.mm = Label(shortcuts, QStringLiteral("mm"));
    SetControlId(c.mm, ids.mm);
    // The rows stand in blocks of 16, each taking five control columns and one spare. Row 20, for
    // example, lands in grid row 4 at column 6.
    const int row = r % 16;
    const int col = (r / 16) * 6;
    grid->addWidget(c.type, row, col);
    grid->addWidget(c.value, row, col + 1);
    grid->addWidget(c.spacingLabel, row, col + 2);
    grid->addWidget(c.spacing, row, col + 3);
    grid->addWidget(c.mm, row, col + 4);
  }
  // Column 5 holds no control; its minimum width keeps the two blocks apart.
  grid->setColumnMinimumWidth(5, 18);
  box->addLayout(grid);
  settings->addWidget(shortcuts);
  scroll_->setWidget(content);
  top->addWidget(scroll_, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  ok_ = Button(this, kIdEditorOk);
  ok_->setMinimumWidth(96);
  connect(ok_, &QPushButton::clicked, this, &CDlgShutcutConfig::OnBnClickedOk);
  bottom->addWidget(ok_);
  top->addLayout(bottom);

  // These stay disabled until a side is chosen. OK is left out because it concerns all ticked
  // sides, not the one selected.
  sideControls_ = {sideCombo_, read_, save_, count_, width_, height_, allType_, allSpacing_};
}

// Runs once, however often it is called. The order matters: the texts come before the fit to the
// screen because they set the widths, and the working record must exist before FillSideCombo
// stores the side count in it.
void CDlgShutcutConfig::OnInitDialog() {
  if (initDone_) return;
  initDone_ = true;
  setWindowTitle(LangText(281));
  auto* position = findChild<QGroupBox*>(QStringLiteral("PositionGroup"));
  auto* shortcuts = findChild<QGroupBox*>(QStringLiteral("ShortcutGroup"));
  position->setTitle(LangText(282));
  shortcuts->setTitle(LangText(283));
  for (const auto& [label, id] : labelTexts_) label->setText(LangText(id));
  for (int i = 0; i < 4; ++i) sides_[i]->setText(LangText(SideNameId(kSideFlagOrder[static_cast<std::size_t>(i)])));
  read_->setText(LangText(289));
  save_->setText(LangText(297));
  calibrate_->setText(LangText(302));
  ok_->setText(LangText(kTextOk));
  for (int t = 0; t < kTypeCount; ++t) allType_->addItem(LangText(TypeNameId(t)));
  // Adding the first item to an empty combo box selects it, so the index is put back to -1;
  // otherwise a type would appear chosen that nobody chose.
  allType_->setCurrentIndex(-1);
  for (RowControls& c : rows_) {
    for (int t = 0; t < kTypeCount; ++t) c.type->addItem(LangText(TypeNameId(t)));
    c.type->setCurrentIndex(-1);
    for (QWidget* w :
         {static_cast<QWidget*>(c.type), static_cast<QWidget*>(c.value), static_cast<QWidget*>(c.spacingLabel),
          static_cast<QWidget*>(c.spacing), static_cast<QWidget*>(c.mm)})
      w->setEnabled(false);
  }

  // Fills the working record from the device record and returns the sides in use as a mask, one
  // flag for each check box in kSideFlagOrder.
  const std::uint8_t ticked = WorkFromDevice(*m_pDevConfig, *m_pWorkConfig);
  for (int i = 0; i < 4; ++i) sides_[i]->setChecked((ticked & kSideFlagOrder[static_cast<std::size_t>(i)]) != 0);

  for (QWidget* w : sideControls_) w->setEnabled(false);
  count_->clear();
  width_->clear();
  height_->clear();
  FillSideCombo();
  // The first ticked side is opened and read straight away, so the grid is filled when the editor
  // appears. With no side ticked the grid stays empty and disabled.
  if (sideCombo_->count() > 0) {
    sideCombo_->setCurrentIndex(0);
    OnCbnSelchangeSide();
    OnBnClickedRead();
  }
  if (const QScreen* screen = this->screen()) FitTo(screen->availableGeometry());
}

void CDlgShutcutConfig::FitTo(const QRect& available) {
  QWidget* content = scroll_->widget();
  // The style's fonts and sizes first, and no hint the layouts kept from before.
  ensurePolished();
  for (QLayout* l : findChildren<QLayout*>()) l->invalidate();
  // Scrolled, never squeezed: a squeezed combo box cuts its type's name.
  content->setMinimumSize(content->sizeHint());
  const QMargins m = layout()->contentsMargins();
  const int rowHeight = layout()->spacing() + ok_->sizeHint().height();
  // The content, the margins, and the OK button's row with the spacing above it make up the size
  // that needs no scrolling.
  QSize whole = content->sizeHint() + QSize(m.left() + m.right(), m.top() + m.bottom() + rowHeight);
  // Room for the frame a window manager puts around it.
  const QSize room = available.size() - QSize(16, 48);
  // A scroll bar of one direction takes room of the other.
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
  // The height is tested after it may have grown by the horizontal bar. With room for 1000 by 700
  // and a 15 pixel bar, 1100 by 690 becomes 1100 by 705, which then needs the vertical bar too,
  // and the result is cut to 1000 by 700.
  if (whole.width() > room.width()) whole.rheight() += bar;
  if (whole.height() > room.height()) whole.rwidth() += bar;
  resize(whole.boundedTo(room));
}

// The setup waits until here so that SetDevice can be called between construction and showing.
int CDlgShutcutConfig::exec() {
  OnInitDialog();
  return QDialog::exec();
}

// Rebuilds the list from the check boxes and, with it, the side mask and the count in the working
// record. The blocks of unticked sides are not touched here, so ticking a side again finds its
// block as it was.
void CDlgShutcutConfig::FillSideCombo() {
  sideCombo_->clear();
  // Exactly the ticked sides: an unticked one is neither checked nor written on OK.
  m_nSideFlags = 0;
  for (int i = 0; i < 4; ++i) {
    if (!sides_[i]->isChecked()) continue;
    const std::uint8_t flag = kSideFlagOrder[static_cast<std::size_t>(i)];
    // The flag travels as item data because the index depends on what is ticked: with only right
    // and bottom ticked, bottom is item 1.
    sideCombo_->addItem(LangText(SideNameId(flag)), QVariant(static_cast<int>(flag)));
    m_nSideFlags |= flag;
  }
  // Rebuilding drops the selection, so the user has to choose a side again before Read or Save can
  // act on one.
  sideCombo_->setCurrentIndex(-1);
  m_pWorkConfig->ButtonRectCount = TickedCount(m_nSideFlags);
  calibrate_->setEnabled(m_nSideFlags != 0);
  sideCombo_->setEnabled(m_nSideFlags != 0);
}

// Only unlocks the controls. The side's block is not loaded until Read is pressed, so the grid may
// still show another side's values.
void CDlgShutcutConfig::OnCbnSelchangeSide() {
  if (sideCombo_->currentIndex() < 0) return;
  for (QWidget* w : sideControls_) w->setEnabled(true);
}

// Returns the code that indexes ButtonRects, or 0xFF when nothing is selected. 0xFF lies above
// IconSideBottom, so callers test for that before they index.
std::uint8_t CDlgShutcutConfig::SelectedSide() const {
  if (sideCombo_->currentIndex() < 0) return 0xFF;
  return SideCodeOfFlag(static_cast<std::uint8_t>(sideCombo_->currentData().toInt()));
}

// Makes the grid follow m_nIconCount: the rows below the count are enabled, the others emptied and
// disabled. clearSpacing also discards the spacings of the enabled rows, as wanted when the count
// was entered anew but not when only the types changed.
void CDlgShutcutConfig::ShowIconRows(bool clearSpacing) {
  for (int r = 0; r < static_cast<int>(kMaxIcons); ++r) {
    RowControls& c = rows_[static_cast<std::size_t>(r)];
    const bool shown = r < m_nIconCount;
    for (QWidget* w :
         {static_cast<QWidget*>(c.type), static_cast<QWidget*>(c.value), static_cast<QWidget*>(c.spacingLabel),
          static_cast<QWidget*>(c.spacing), static_cast<QWidget*>(c.mm)})
      w->setEnabled(shown);
    if (shown) {
      // No icon follows the last one, so its spacing is fixed at 0. With a count of 3, rows 0 and
      // 1 can be edited and row 2 is locked.
      if (r == m_nIconCount - 1) {
        c.spacing->setText(QStringLiteral("0"));
        c.spacing->setReadOnly(true);
      } else {
        // This row may have been the last one under a smaller count and would otherwise stay
        // locked.
        c.spacing->setReadOnly(false);
        if (clearSpacing) c.spacing->clear();
      }
      continue;
    }
    c.value->clear();
    c.spacing->clear();
    c.spacing->setReadOnly(false);
    c.type->setCurrentIndex(-1);
    // The stored key data goes along with the controls, so a row that is enabled again later
    // starts empty.
    IconRow& row = m_aRows[static_cast<std::size_t>(r)];
    row.KeyConfig = 0;
    row.Key1 = 0;
    row.Key2 = 0;
  }
}

// Shared by the three number fields: value is the member behind the field, and rows says whether
// the grid depends on it. Setting a text here triggers the handler again at depth 1, and that
// inner run stores the value; anything deeper returns at once, so the two cannot keep correcting
// each other.
void CDlgShutcutConfig::OnNumberChanged(QLineEdit* edit, int& value, int max, bool rows) {
  // Putting a text back re-enters through textChanged; that run is the last.
  if (changeDepth_ > 1) return;
  ++changeDepth_;
  const NumberEdit r = OnNumberEdit(ToU16(edit->text()), value, max);
  switch (r.action) {
    case NumberEdit::Take:
      value = r.value;
      if (rows) ShowIconRows(true);
      break;
    case NumberEdit::PutBack: edit->setText(QString::number(r.value)); break;
    case NumberEdit::Empty:
      // A text that is not empty but counts as such is cleared first; the nested run then finds an
      // empty field and takes this branch to store 0.
      if (edit->text().isEmpty()) {
        value = 0;
        if (rows) ShowIconRows(true);
      } else {
        edit->clear();
      }
      break;
  }
  --changeDepth_;
}

void CDlgShutcutConfig::OnEnChangeIconCount() { OnNumberChanged(count_, m_nIconCount, kMaxIcons, true); }
void CDlgShutcutConfig::OnEnChangeIconWidth() { OnNumberChanged(width_, m_nIconWidth, 0, false); }
void CDlgShutcutConfig::OnEnChangeIconHeight() { OnNumberChanged(height_, m_nIconHeight, 0, false); }

// Setting an index from code does not emit activated, so SetIconType is called by hand for each
// row. The spacings already entered are kept.
void CDlgShutcutConfig::OnCbnSelchangeAllType() {
  const int type = allType_->currentIndex();
  for (int r = 0; r < m_nIconCount; ++r) {
    rows_[static_cast<std::size_t>(r)].type->setCurrentIndex(type);
    SetIconType(r);
  }
  ShowIconRows(false);
}

void CDlgShutcutConfig::OnEnChangeAllSpacing() {
  const QString text = allSpacing_->text().left(10);
  // Stops one row short of the count, so the last row keeps its fixed 0. With a count of 4, rows 0
  // to 2 are set.
  for (int r = 0; r + 1 < m_nIconCount; ++r) rows_[static_cast<std::size_t>(r)].spacing->setText(text);
}

void CDlgShutcutConfig::SetIconType(int r) {
  RowControls& c = rows_[static_cast<std::size_t>(r)];
  // The ui:: is needed because this method hides the free function of the same name. The shown
  // text is cleared only when that function returns true.
  if (ui::SetIconType(m_aRows[static_cast<std::size_t>(r)], c.type->currentIndex())) c.value->clear();
}

void CDlgShutcutConfig::Warn(const QString& text, const QString& caption) {
  dialogs_.Message(this, QMessageBox::Warning, text, caption, QMessageBox::Ok);
}

// Loads the selected side from the working record, not from the device, so it also drops grid
// edits that were not saved. The three numbers go first: the count handler enables the rows and
// clears their spacings, which would wipe spacings filled in earlier.
void CDlgShutcutConfig::OnBnClickedRead() {
  const std::uint8_t side = SelectedSide();
  if (side > IconSideBottom) return;
  const std::optional<SideGrid> grid = LoadSideIntoGrid(m_pWorkConfig->ButtonRects[side], side);
  if (!grid) {
    Warn(LangText(kTextUnconfigured), LangText(kTextReadFailed));
    return;
  }
  // Setting a text runs its change handler, even when the text stays the same.
  const auto setNumber = [this](QLineEdit* e, int v, void (CDlgShutcutConfig::*handler)()) {
    const QString t = QString::number(v);
    // An unchanged text emits no textChanged. If the field already shows 5 and the side has 5
    // icons, the handler must be called directly or the rows would not be refreshed.
    if (e->text() == t) (this->*handler)();
    else e->setText(t);
  };
  setNumber(count_, grid->count, &CDlgShutcutConfig::OnEnChangeIconCount);
  setNumber(width_, grid->width, &CDlgShutcutConfig::OnEnChangeIconWidth);
  setNumber(height_, grid->height, &CDlgShutcutConfig::OnEnChangeIconHeight);
  for (int i = 0; i < grid->count; ++i) {
    const GridRow& g = grid->rows[static_cast<std::size_t>(i)];
    RowControls& c = rows_[static_cast<std::size_t>(i)];
    if (g.known) {
      m_aRows[static_cast<std::size_t>(i)] = g.row;
      c.value->setText(FromU16(g.text));
      c.type->setCurrentIndex(g.type);
    }
    c.spacing->setText(QString::number(g.spacing));
  }
  for (int i = 0; i < grid->count; ++i) SetIconType(i);
}

// Checks the grid and builds the side's block in the working record only. Edits that were not
// saved this way are not part of what OK writes.
void CDlgShutcutConfig::OnBnClickedSave() {
  SaveInputs in;
  in.sideSelected = SelectedSide() <= IconSideBottom;
  in.countEmpty = count_->text().isEmpty();
  in.widthEmpty = width_->text().isEmpty();
  in.heightEmpty = height_->text().isEmpty();
  in.count = m_nIconCount;
  for (std::size_t r = 0; r < kMaxIcons; ++r) {
    in.rows[r].type = rows_[r].type->currentIndex();
    in.rows[r].valueEmpty = rows_[r].value->text().isEmpty();
    in.rows[r].spacingEmpty = rows_[r].spacing->text().isEmpty();
  }
  if (const std::optional<SaveProblem> p = ValidateSave(in)) {
    Warn(QStringLiteral("[%1] ").arg(LangText(p->nameId)) + LangText(kTextCannotBeEmpty), LangText(kTextTitle));
    // The reference is formed for every kind of problem, so p->row has to be a valid row index
    // even when the problem lies in the side, count or size.
    const RowControls& c = rows_[static_cast<std::size_t>(p->row)];
    // Each SaveField needs a case below, because focus is used without a null check.
    QWidget* focus = nullptr;
    switch (p->field) {
      case SaveField::Side: focus = sideCombo_; break;
      case SaveField::Count: focus = count_; break;
      case SaveField::Width: focus = width_; break;
      case SaveField::Height: focus = height_; break;
      case SaveField::RowType: focus = c.type; break;
      case SaveField::RowValue: focus = c.value; break;
      case SaveField::RowSpacing: focus = c.spacing; break;
    }
    focus->setFocus();
    return;
  }
  int spacing[kMaxIcons] = {};
  for (std::size_t r = 0; r < kMaxIcons; ++r) spacing[r] = SpacingValue(ToU16(rows_[r].spacing->text()));
  const std::uint8_t side = SelectedSide();
  if (!BuildSideBlock(m_pWorkConfig->ButtonRects[side], side, m_nIconCount, m_nIconWidth, m_nIconHeight, m_aRows.data(),
                      spacing))
    Warn(LangText(kTextStripTooLong), LangText(kTextTitle));
}

void CDlgShutcutConfig::OnBnClickedOk() {
  if (closing_) return;
  // Looks at the working record for the ticked sides; the first failed check keeps the editor open
  // with its message.
  if (const std::optional<OkProblem> p = CheckSidesForOk(*m_pWorkConfig, m_nSideFlags)) {
    Warn(LangText(p->textId), LangText(kTextTitle));
    return;
  }
  auto record = std::make_unique<dev::DevConfig>();
  // Composed into a record of its own, so m_pDevConfig stays the basis for comparison until the
  // device has accepted the write.
  ComposeDeviceRecord(*m_pDevConfig, *m_pWorkConfig, m_nSideFlags, *record);
  if (!IconFieldsDiffer(*record, *m_pDevConfig)) {
    reject();  // nothing changed: nothing is written
    return;
  }
  // Starts as a failure, so a write that returns early because the device has gone is reported as
  // failed.
  dev::DevResult result = dev::ResNotOpen;
  const auto write = [&] {
    // A removal while the lock was awaited: the device is no longer ours.
    if (closing_ || !m_pDevice || !m_pDevice->m_pHidDevice) return;
    result = m_pDevice->m_pHidDevice->SetDevConfig(*record);
  };
  // write refers to local variables, so underPageLock must be done with it when it returns.
  // Waiting there can let a removal through, which is why closing_ is tested inside write and
  // again afterwards.
  if (services_.underPageLock) services_.underPageLock(write);
  else write();
  if (closing_) return;
  if (result != dev::ResOk) {
    // The user's work stays: the editor stays open for another try.
    dialogs_.Message(this, QMessageBox::Warning, kWriteFailedText, kWriteCaption, QMessageBox::Ok);
    return;
  }
  std::memcpy(m_pDevConfig.get(), record.get(), sizeof(dev::DevConfig));
  dialogs_.Message(this, QMessageBox::Information, kWrittenText, kWriteCaption, QMessageBox::Ok);
  accept();
}

// Calibration receives the working record, which holds what Save has stored but no pending grid
// edits.
void CDlgShutcutConfig::OnBnClickedIconsCalibration() {
  if (services_.iconCalibration) services_.iconCalibration(this, m_nSideFlags, *m_pWorkConfig);
}

// Allows one reader at a time: assigning to a thread that is still joinable would end the program.
// A second request is ignored until OnTouchReaderStop has joined the first.
void CDlgShutcutConfig::OnTouchReaderStart(QObject* dialog) {
  if (closing_ || !services_.touchReader || m_hReaderThread.joinable()) return;
  // Both flags are set before the thread exists. Set afterwards, readerDone_ could overwrite the
  // thread's own true, and the join would wait for a signal already given.
  m_bReaderRun.store(true, std::memory_order_relaxed);
  readerDone_.store(false, std::memory_order_relaxed);
  // The thread gets its own copies of the device pointer and the function, so the device lives as
  // long as the reader needs it. It also uses this object, which is why the dialog must join it
  // before it goes.
  m_hReaderThread = std::thread([this, dialog, device = m_pDevice, body = services_.touchReader] {
    body(device, *m_pDevConfig, m_bReaderRun, dialog);
    readerDone_.store(true, std::memory_order_relaxed);
  });
}

// The run flag has to be cleared before the wait, or the reader would have no reason to finish.
// Events are handled while waiting, so other handlers of this dialog can run in between.
void CDlgShutcutConfig::OnTouchReaderStop() {
  m_bReaderRun.store(false, std::memory_order_relaxed);
  JoinPumping(m_hReaderThread, [this] { return readerDone_.load(std::memory_order_relaxed); });
}

void CDlgShutcutConfig::CloseShutcutConfig() {
  // Set before the join, which handles events: OK, a reader start or a message dialog arriving
  // then finds the flag and backs out. The editor itself is not rejected here, only the dialogs
  // above it.
  closing_ = true;
  OnTouchReaderStop();
  // The message and calibration dialogs and any message box open over the editor.
  for (QDialog* d : findChildren<QDialog*>())
    if (d->isVisible()) d->reject();
  Trace("--- CDlgShutcutConfig::CloseShutcutConfig\r\n");
}

// Custom events of other classes go to the base class. A panel message other than the two reader
// ones is dropped. The start message carries the receiving dialog as a pointer in wParam.
void CDlgShutcutConfig::customEvent(QEvent* event) {
  const auto* e = dynamic_cast<const PanelEvent*>(event);
  if (e == nullptr) return QDialog::customEvent(event);
  if (e->message() == WM_TOUCH_READER_START) OnTouchReaderStart(reinterpret_cast<QObject*>(e->wParam()));
  else if (e->message() == WM_TOUCH_READER_STOP) OnTouchReaderStop();
}

void CDlgShutcutConfig::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // The dialog's own OK and Cancel: both end it without writing.
    case Qt::Key_Return:
    case Qt::Key_Enter: accept(); return;
    case Qt::Key_Escape: reject(); return;
    default: QDialog::keyPressEvent(event);
  }
}

// Gives -1 for an object that is not a value field, which sends the event to the base class
// filter.
int CDlgShutcutConfig::RowOf(QObject* valueEdit) const {
  for (std::size_t r = 0; r < kMaxIcons; ++r)
    if (rows_[r].value == valueEdit) return static_cast<int>(r);
  return -1;
}

bool CDlgShutcutConfig::eventFilter(QObject* watched, QEvent* event) {
  const int r = RowOf(watched);
  if (r < 0) return QDialog::eventFilter(watched, event);
  const int type = rows_[static_cast<std::size_t>(r)].type->currentIndex();
  // Rows of type keys or none record key presses; the broadcast and window types are edited
  // through a dialog opened by double click.
  const bool captures = type == kTypeKeys || type == kTypeNone;
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // Tab, Esc and the shortcuts are keys of the combination here.
      if (captures) event->accept();
      // Accepting the override is enough: Qt then delivers the key as an ordinary KeyPress, which
      // the next case captures.
      return false;
    case QEvent::KeyPress:
      if (!captures) return false;
      return CaptureKeyPress(r, static_cast<QKeyEvent*>(event));
    case QEvent::KeyRelease: {
      const std::uint32_t vk = VirtualKeyOf(*static_cast<QKeyEvent*>(event));
      std::erase(held_, vk);
      return captures;
    }
    // Keys released after the focus has left are not seen here, so without this they would count
    // as held in the next combination.
    case QEvent::FocusOut: held_.clear(); return false;
    case QEvent::MouseButtonDblClick:
      if (type == kTypeBroadcast || type == kTypeWindow) {
        OpenMessageDialog(r);
        return true;
      }
      return false;
    default: return false;
  }
}

// Adds the key to those held and lets CaptureKey turn the whole set into the row's data and text.
// Pressing A while Ctrl is down gives held_ = {Vk::Control, 0x41} and the Ctrl bit. Auto-repeat
// sends the same key again, hence the search before adding.
bool CDlgShutcutConfig::CaptureKeyPress(int r, QKeyEvent* e) {
  const std::uint32_t vk = VirtualKeyOf(*e);
  if (vk != 0 && std::find(held_.begin(), held_.end(), vk) == held_.end()) held_.push_back(vk);
  KeyDown key;
  key.vk = vk;
  key.held = held_;
  const Qt::KeyboardModifiers mods = e->modifiers();
  if (mods & Qt::ControlModifier) key.modifiers |= dev::KeyConfigBit::Ctrl;
  if (mods & Qt::AltModifier) key.modifiers |= dev::KeyConfigBit::Alt;
  if (mods & Qt::ShiftModifier) key.modifiers |= dev::KeyConfigBit::Shift;
  if (mods & Qt::MetaModifier) key.modifiers |= dev::KeyConfigBit::Win;
  key.modifiers |= ModifierBitOfVk(vk);  // a modifier going down is held already
  RowControls& c = rows_[static_cast<std::size_t>(r)];
  c.value->setText(FromU16(CaptureKey(key, m_aRows[static_cast<std::size_t>(r)])));
  // Moves a row of type none to keys. Since activated is not emitted, SetIconType does not run and
  // cannot clear the text just set.
  c.type->setCurrentIndex(kTypeKeys);
  // Consumed in every case, so Tab does not move the focus and Enter or Esc do not reach
  // keyPressEvent and close the editor.
  return true;
}

void CDlgShutcutConfig::OpenMessageDialog(int r) {
  if (!services_.messageDialog || closing_) return;
  IconRow& row = m_aRows[static_cast<std::size_t>(r)];
  // The dialog edits the row in place. The editor may be closed while it is open, so closing_ is
  // tested again before the text is refreshed.
  if (services_.messageDialog(this, row) && !closing_)
    rows_[static_cast<std::size_t>(r)].value->setText(FromU16(MessageText(row)));
}

}  // namespace ui
