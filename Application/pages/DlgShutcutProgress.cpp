#include "pages/DlgShutcutProgress.h"

#include <QKeyEvent>
#include <QLabel>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "pagelogic/ShortcutIcons.h"
#include "shell/Controls.h"
#include "shell/PanelEvent.h"
#include "strings/StringTables.h"

namespace ui {

namespace {

QString LangText(std::uint32_t id) { return id == 0 ? QString() : QString::fromUtf16(GetLangString(id)); }

}  // namespace

CDlgShutcutProgress::CDlgShutcutProgress(std::uint8_t sideFlags, dev::DevConfig& work, QWidget* editor)
    : QDialog(editor), m_work(work), m_hEditorWnd(editor), m_sampler(sideFlags) {
  setObjectName(QStringLiteral("CDlgShutcutProgress"));
  BuildControls();
  m_timer1.setInterval(kSampleMs);
  m_timer2.setInterval(kCloseMs);
  connect(&m_timer1, &QTimer::timeout, this, [this] { OnTimer(kTimerSample); });
  connect(&m_timer2, &QTimer::timeout, this, [this] { OnTimer(kTimerClose); });
}

CDlgShutcutProgress::~CDlgShutcutProgress() {
  // The reader writes into the sampler: it is joined before the sampler goes.
  OnDestroy();
}

void CDlgShutcutProgress::BuildControls() {
  const DialogBaseUnits du = BaseUnitsOf(font());
  auto* top = new QVBoxLayout(this);
  m_text = new QLabel(this);
  SetControlId(m_text, kIdText);
  m_text->setTextFormat(Qt::PlainText);
  m_text->setWordWrap(true);
  m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Two lines: the prompts are longer than the width in some languages.
  m_text->setMinimumHeight(2 * m_text->fontMetrics().lineSpacing());
  top->addWidget(m_text);
  m_bar = new QProgressBar(this);
  m_bar->setTextVisible(false);
  m_bar->setRange(0, 100);
  m_bar->setValue(0);
  top->addWidget(m_bar);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  m_button = new QPushButton(this);
  SetControlId(m_button, kIdButton);
  m_button->setAutoDefault(false);  // Enter must not end a run half way
  m_button->setMinimumWidth(DluToPxX(50, du));
  connect(m_button, &QPushButton::clicked, this, &CDlgShutcutProgress::OnButton);
  row->addWidget(m_button);
  top->addLayout(row);
  setFixedWidth(DluToPxX(230, du));
}

void CDlgShutcutProgress::OnButton() {
  // After the last target the work record holds the coefficients: the
  // button then only closes, as the close timer would.
  if (m_completed)
    accept();
  else
    reject();
}

void CDlgShutcutProgress::OnInitDialog() {
  if (m_initDone) return;
  m_initDone = true;
  setWindowTitle(LangText(kTextCalibrating));
  m_text->setText(LangText(m_sampler.Prompt()));
  m_button->setText(LangText(kTextCancel));
  m_bar->setRange(0, 100);
  m_bar->setValue(0);
  m_timer1.start();
  m_readerStarted = true;
  SendPanelMessage(m_hEditorWnd, WM_TOUCH_READER_START, reinterpret_cast<std::uintptr_t>(this), 0);
}

int CDlgShutcutProgress::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDlgShutcutProgress::OnTimer(int id) {
  if (id == kTimerClose) {
    m_timer2.stop();
    accept();
    return;
  }
  if (id != kTimerSample || !m_timer1.isActive()) return;
  const TickOutcome outcome = m_sampler.Tick();
  m_bar->setValue(m_sampler.Bar());
  if (outcome == TickOutcome::NextStep) {
    m_text->setText(LangText(m_sampler.Prompt()));
  } else if (outcome == TickOutcome::Completed) {
    ApplyIconCalibration(m_sampler.Targets(), m_sampler.RangeX(), m_sampler.RangeY(), m_work);
    m_text->setText(LangText(kTextCalibrated));
    m_completed = true;
    m_button->setText(LangText(kTextOk));
    m_timer1.stop();
    m_timer2.start();
  }
}

void CDlgShutcutProgress::OnDestroy() {
  m_timer1.stop();
  m_timer2.stop();
  if (!m_readerStarted) return;
  m_readerStarted = false;
  SendPanelMessage(m_hEditorWnd, WM_TOUCH_READER_STOP, 0, 0);
}

void CDlgShutcutProgress::done(int result) {
  OnDestroy();
  QDialog::done(result);
}

void CDlgShutcutProgress::keyPressEvent(QKeyEvent* event) {
  // Enter must not end a run half way; Esc does what the button does.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  if (event->key() == Qt::Key_Escape) {
    OnButton();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace ui
