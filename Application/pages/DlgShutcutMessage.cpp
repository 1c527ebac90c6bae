/*
 * Builds and runs the modal form that edits the message behind one shortcut icon row. Construction
 * only lays out controls and wires signals; exec then fills texts and values from MessageFormOf
 * before the dialog is shown. While the user types, the number edits are filtered and OK is
 * enabled only for complete input. On OK the fields are gathered into one MessageInput and handed
 * to ApplyMessage together with the row, while cancelling closes without that call.
 */
#include "pages/DlgShutcutMessage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "pagelogic/ShortcutIcons.h"
#include "shell/Controls.h"
#include "strings/StringTables.h"

namespace ui {

namespace {

// Id 0 stands for no text and skips the table lookup. For other ids no length is passed, so the
// string has to end in a null character.
QString LangText(std::uint32_t id) { return id == 0 ? QString() : QString::fromUtf16(GetLangString(id)); }
QString FromU16(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string ToU16(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
}

// The length limit also cuts text set from code, so a longer value from the row would be shown
// shortened.
QLineEdit* Edit(QWidget* parent, int id, int maxLength) {
  auto* e = new QLineEdit(parent);
  SetControlId(e, id);
  e->setMaxLength(maxLength);
  return e;
}

QLabel* Label(QWidget* parent, int id) {
  auto* l = new QLabel(parent);
  if (id != 0) SetControlId(l, id);
  return l;
}

}  // namespace

CDlgShutcutMessage::CDlgShutcutMessage(IconRow& row, QWidget* parent) : QDialog(parent), row_(row) {
  setObjectName(QStringLiteral("CDlgShutcutMessage"));
  BuildControls();
}

void CDlgShutcutMessage::BuildControls() {
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  const DialogBaseUnits du = BaseUnitsOf(font());

  typeLabel_ = Label(this, kIdTypeLabel);
  type_ = Edit(this, kIdType, kMessageNameChars);
  nameLabel_ = Label(this, kIdNameLabel);
  name_ = Edit(this, kIdName, kMessageNameChars);
  msgIdLabel_ = Label(this, kIdMsgIdLabel);
  msgId_ = Edit(this, kIdMsgId, kMessageNumberChars);
  wParam_ = Edit(this, kIdWParam, kMessageNumberChars);
  lParam_ = Edit(this, kIdLParam, kMessageNumberChars);
  static constexpr int kHintIds[3] = {kIdHintMsgId, kIdHintWParam, kIdHintLParam};
  for (int i = 0; i < 3; ++i) hints_[i] = Label(this, kHintIds[i]);
  // Room for a whole caption; the number edits for "0xFFFFFFFF".
  name_->setMinimumWidth(DluToPxX(130, du));
  // Measured with one character more than the longest number, plus 12 pixels, so the frame and
  // cursor don't crowd the digits.
  const int numberWidth = msgId_->fontMetrics().horizontalAdvance(QStringLiteral("0xFFFFFFFFW")) + 12;
  for (QLineEdit* e : {msgId_, wParam_, lParam_}) e->setFixedWidth(numberWidth);

  grid->addWidget(typeLabel_, 0, 0);
  grid->addWidget(type_, 0, 1, 1, 2);
  grid->addWidget(nameLabel_, 1, 0);
  grid->addWidget(name_, 1, 1, 1, 2);
  grid->addWidget(msgIdLabel_, 2, 0);
  grid->addWidget(msgId_, 2, 1);
  grid->addWidget(hints_[0], 2, 2);
  // The parameters' names are the same in every language.
  grid->addWidget(new QLabel(QStringLiteral("WPARAM"), this), 3, 0);
  grid->addWidget(wParam_, 3, 1);
  grid->addWidget(hints_[1], 3, 2);
  grid->addWidget(new QLabel(QStringLiteral("LPARAM"), this), 4, 0);
  grid->addWidget(lParam_, 4, 1);
  grid->addWidget(hints_[2], 4, 2);
  grid->setColumnStretch(2, 1);
  top->addLayout(grid);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ok_ = new QPushButton(this);
  SetControlId(ok_, kIdOk);
  ok_->setDefault(true);
  cancel_ = new QPushButton(this);
  SetControlId(cancel_, kIdCancel);
  // With auto-default left on, Enter on a focused Cancel would press it; now Enter goes to the
  // default button, OK.
  cancel_->setAutoDefault(false);
  for (QPushButton* b : {ok_, cancel_}) {
    b->setMinimumWidth(DluToPxX(50, du));
    buttons->addWidget(b);
  }
  top->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, &CDlgShutcutMessage::accept);
  connect(cancel_, &QPushButton::clicked, this, &CDlgShutcutMessage::reject);

  // textEdited fires only for the user's typing, so the setText inside the filter doesn't call the
  // filter again.
  for (QLineEdit* e : {msgId_, wParam_, lParam_})
    connect(e, &QLineEdit::textEdited, this, [this, e] { FilterNumberEdit(e); });
  for (QLineEdit* e : {name_, msgId_, wParam_, lParam_})
    connect(e, &QLineEdit::textChanged, this, &CDlgShutcutMessage::OnEnChangeInput);
}

void CDlgShutcutMessage::OnInitDialog() {
  // A repeated call returns here, so running the dialog again keeps the fields instead of
  // refilling them from the row.
  if (initDone_) return;
  initDone_ = true;
  setWindowTitle(LangText(kTextMessageTitle));
  typeLabel_->setText(LangText(kTextMessageType));
  msgIdLabel_->setText(LangText(kTextMessageId));
  for (QLabel* h : hints_) h->setText(LangText(kTextNumberHint));
  ok_->setText(LangText(kTextOk));
  cancel_->setText(LangText(kTextCancel));

  const MessageForm form = MessageFormOf(row_);
  nameLabel_->setText(LangText(form.nameLabelId));
  type_->setText(LangText(form.typeTextId));
  name_->setText(FromU16(form.name));
  msgId_->setText(FromU16(form.msgId));
  wParam_->setText(FromU16(form.wParam));
  lParam_->setText(FromU16(form.lParam));
  msgId_->setEnabled(form.msgIdEnabled);
  type_->setReadOnly(true);
  // Each setText above that changes a field already ran this check on a half-filled form, and
  // enabling msgId_ emits no textChanged, so the final state is computed here.
  ok_->setEnabled(IsInputComplete());
}

int CDlgShutcutMessage::exec() {
  OnInitDialog();
  return QDialog::exec();
}

MessageInput CDlgShutcutMessage::Input() const {
  // The four texts share one type, so a swapped order would still compile and put values in the
  // wrong fields.
  return {ToU16(name_->text()), ToU16(msgId_->text()), ToU16(wParam_->text()), ToU16(lParam_->text()),
          msgId_->isEnabled()};
}

// The ui:: prefix is needed because the member of the same name hides the free function.
bool CDlgShutcutMessage::IsInputComplete() const { return ui::IsInputComplete(Input()); }

void CDlgShutcutMessage::OnEnChangeInput() { ok_->setEnabled(IsInputComplete()); }

void CDlgShutcutMessage::FilterNumberEdit(QLineEdit* edit) {
  const QString filtered = FromU16(FilterNumberText(ToU16(edit->text())));
  if (filtered != edit->text()) edit->setText(filtered);
  edit->setCursorPosition(static_cast<int>(filtered.size()));
  ok_->setEnabled(IsInputComplete());
}

void CDlgShutcutMessage::OnOK() {
  // Enter reaches here too: the required fields must have text first.
  if (!IsInputComplete()) return;
  // When ApplyMessage returns false the dialog ends as rejected, so exec's caller sees the same
  // result as a cancel. The QDialog:: prefix calls the base directly, without going through an
  // override.
  if (!ApplyMessage(Input(), row_)) {
    QDialog::reject();
    return;
  }
  QDialog::accept();
}

void CDlgShutcutMessage::OnCancel() { QDialog::reject(); }

}  // namespace ui
