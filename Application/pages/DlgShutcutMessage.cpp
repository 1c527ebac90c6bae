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

QString LangText(std::uint32_t id) { return id == 0 ? QString() : QString::fromUtf16(GetLangString(id)); }
QString FromU16(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string ToU16(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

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

CDlgShutcutMessage::CDlgShutcutMessage(IconRow& row, QWidget* parent) : QDialog(parent), m_row(row) {
  setObjectName(QStringLiteral("CDlgShutcutMessage"));
  BuildControls();
}

void CDlgShutcutMessage::BuildControls() {
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  const DialogBaseUnits du = BaseUnitsOf(font());

  m_typeLabel = Label(this, kIdTypeLabel);
  m_type = Edit(this, kIdType, kMessageNameChars);
  m_nameLabel = Label(this, kIdNameLabel);
  m_name = Edit(this, kIdName, kMessageNameChars);
  m_msgIdLabel = Label(this, kIdMsgIdLabel);
  m_msgId = Edit(this, kIdMsgId, kMessageNumberChars);
  m_wParam = Edit(this, kIdWParam, kMessageNumberChars);
  m_lParam = Edit(this, kIdLParam, kMessageNumberChars);
  static constexpr int kHintIds[3] = {kIdHintMsgId, kIdHintWParam, kIdHintLParam};
  for (int i = 0; i < 3; ++i) m_hints[i] = Label(this, kHintIds[i]);
  // Room for a whole caption; the number edits for "0xFFFFFFFF".
  m_name->setMinimumWidth(DluToPxX(130, du));
  const int numberWidth = m_msgId->fontMetrics().horizontalAdvance(QStringLiteral("0xFFFFFFFFW")) + 12;
  for (QLineEdit* e : {m_msgId, m_wParam, m_lParam}) e->setFixedWidth(numberWidth);

  grid->addWidget(m_typeLabel, 0, 0);
  grid->addWidget(m_type, 0, 1, 1, 2);
  grid->addWidget(m_nameLabel, 1, 0);
  grid->addWidget(m_name, 1, 1, 1, 2);
  grid->addWidget(m_msgIdLabel, 2, 0);
  grid->addWidget(m_msgId, 2, 1);
  grid->addWidget(m_hints[0], 2, 2);
  // The parameters' names are the same in every language.
  grid->addWidget(new QLabel(QStringLiteral("WPARAM"), this), 3, 0);
  grid->addWidget(m_wParam, 3, 1);
  grid->addWidget(m_hints[1], 3, 2);
  grid->addWidget(new QLabel(QStringLiteral("LPARAM"), this), 4, 0);
  grid->addWidget(m_lParam, 4, 1);
  grid->addWidget(m_hints[2], 4, 2);
  grid->setColumnStretch(2, 1);
  top->addLayout(grid);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_ok = new QPushButton(this);
  SetControlId(m_ok, kIdOk);
  m_ok->setDefault(true);
  m_cancel = new QPushButton(this);
  SetControlId(m_cancel, kIdCancel);
  m_cancel->setAutoDefault(false);
  for (QPushButton* b : {m_ok, m_cancel}) {
    b->setMinimumWidth(DluToPxX(50, du));
    buttons->addWidget(b);
  }
  top->addLayout(buttons);
  connect(m_ok, &QPushButton::clicked, this, &CDlgShutcutMessage::accept);
  connect(m_cancel, &QPushButton::clicked, this, &CDlgShutcutMessage::reject);

  for (QLineEdit* e : {m_msgId, m_wParam, m_lParam})
    connect(e, &QLineEdit::textEdited, this, [this, e] { FilterNumberEdit(e); });
  for (QLineEdit* e : {m_name, m_msgId, m_wParam, m_lParam})
    connect(e, &QLineEdit::textChanged, this, &CDlgShutcutMessage::OnEnChangeInput);
}

void CDlgShutcutMessage::OnInitDialog() {
  if (m_initDone) return;
  m_initDone = true;
  setWindowTitle(LangText(kTextMessageTitle));
  m_typeLabel->setText(LangText(kTextMessageType));
  m_msgIdLabel->setText(LangText(kTextMessageId));
  for (QLabel* h : m_hints) h->setText(LangText(kTextNumberHint));
  m_ok->setText(LangText(kTextOk));
  m_cancel->setText(LangText(kTextCancel));

  const MessageForm form = MessageFormOf(m_row);
  m_nameLabel->setText(LangText(form.nameLabelId));
  m_type->setText(LangText(form.typeTextId));
  m_name->setText(FromU16(form.name));
  m_msgId->setText(FromU16(form.msgId));
  m_wParam->setText(FromU16(form.wParam));
  m_lParam->setText(FromU16(form.lParam));
  m_msgId->setEnabled(form.msgIdEnabled);
  m_type->setReadOnly(true);
  m_ok->setEnabled(IsInputComplete());
}

int CDlgShutcutMessage::exec() {
  OnInitDialog();
  return QDialog::exec();
}

MessageInput CDlgShutcutMessage::Input() const {
  return {ToU16(m_name->text()), ToU16(m_msgId->text()), ToU16(m_wParam->text()), ToU16(m_lParam->text()),
          m_msgId->isEnabled()};
}

bool CDlgShutcutMessage::IsInputComplete() const { return ui::IsInputComplete(Input()); }

void CDlgShutcutMessage::OnEnChangeInput() { m_ok->setEnabled(IsInputComplete()); }

void CDlgShutcutMessage::FilterNumberEdit(QLineEdit* edit) {
  const QString filtered = FromU16(FilterNumberText(ToU16(edit->text())));
  if (filtered != edit->text()) edit->setText(filtered);
  edit->setCursorPosition(static_cast<int>(filtered.size()));
  m_ok->setEnabled(IsInputComplete());
}

void CDlgShutcutMessage::OnOK() {
  // Enter reaches here too: the required fields must have text first.
  if (!IsInputComplete()) return;
  if (!ApplyMessage(Input(), m_row)) {
    QDialog::reject();
    return;
  }
  QDialog::accept();
}

void CDlgShutcutMessage::OnCancel() { QDialog::reject(); }

}  // namespace ui
