/*
 * Shows 8-bit text in a plain edit box and, on Save, hands the edited text back as bytes of the
 * same code page. Each new run refills the box from the input text and clears the last result, so
 * the input has to be set before the dialog is shown. The result and its byte count change
 * together, and both are in place before the dialog closes as accepted.
 */
#include "pages/ConfigSI.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextDocument>

#include "config/AnsiCodec.h"
#include "shell/Controls.h"

namespace config {

namespace {

constexpr int kWidthDlu = 311;
constexpr int kHeightDlu = 293;

QString FromFileText(std::string_view text) {
  const std::u16string wide = DecodeAnsi(text, FileCodePage());
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

// The edit box's text as a Windows edit box holds it: CR LF between lines.
// Taken raw, so a no-break space stays one (the plain-text form turns it into
// a blank).
std::u16string EditBoxText(const QTextDocument& doc) {
  const QString raw = doc.toRawText();
  std::u16string out;
  // Room for one extra unit per block, since a block separator grows from one unit to two.
  out.reserve(static_cast<std::size_t>(raw.size()) + static_cast<std::size_t>(doc.blockCount()));
  for (const QChar c : raw) {
    switch (c.unicode()) {
      // Qt marks a new block with U+2029 and a soft break with U+2028. Both become CR LF, so "a",
      // U+2029, "b" goes from three units to four.
      case QChar::ParagraphSeparator:
      case QChar::LineSeparator:
      case u'\n': out += u"\r\n"; break;
      default: out += static_cast<char16_t>(c.unicode());
    }
  }
  return out;
}

}  // namespace

CConfigSI::CConfigSI(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CConfigSI"));
  setWindowTitle(QStringLiteral("Servicing Interface[Configuration]"));
  const ui::DialogBaseUnits du = ui::BaseUnitsOf(font());
  setFixedSize(ui::DluToPxX(kWidthDlu, du), ui::DluToPxY(kHeightDlu, du));

  edit_ = new QPlainTextEdit(this);
  edit_->setGeometry(ui::DluRect(7, 7, 297, 262, du));
  edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ui::SetControlId(edit_, kIdEdit);

  auto* save = new QPushButton(QStringLiteral("Save"), this);
  save->setGeometry(ui::DluRect(199, 272, 50, 14, du));
  save->setDefault(true);
  ui::SetControlId(save, ui::kIdOk);
  connect(save, &QPushButton::clicked, this, &CConfigSI::OnBnClickedSave);

  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setGeometry(ui::DluRect(255, 272, 50, 14, du));
  cancel->setAutoDefault(false);
  ui::SetControlId(cancel, ui::kIdCancel);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CConfigSI::~CConfigSI() = default;

void CConfigSI::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;  // the window system showing it again is no new run
  QFont f = edit_->font();
  f.setPixelSize(kFontPixels);
  edit_->setFont(f);
  edit_->setPlainText(FromFileText(input_));
  // Cleared on each run, so a Cancel after an earlier Save does not leave the old text behind.
  output_.reset();
  length_ = 0;
}

void CConfigSI::OnBnClickedSave() {
  std::string bytes = EncodeAnsi(EditBoxText(*edit_->document()), FileCodePage());
  // Counted before the move below, which leaves the size of bytes unspecified.
  length_ = static_cast<std::int32_t>(bytes.size());
  if (bytes.empty()) output_.reset();
  else output_ = std::move(bytes);
  accept();
}

}  // namespace config
