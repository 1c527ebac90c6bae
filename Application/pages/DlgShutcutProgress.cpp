/*
 * Runs the dialog of a calibration. OnInitDialog asks the editor window to start its touch reader
 * and starts the sampling timer; each tick then advances the sampler that the reader fills, and
 * shows its prompt and progress. The tick that completes the last target writes the coefficients
 * into the working record and arms the close timer. Button, Esc and close timer all leave through
 * done, which stops the timers and the reader before the dialog ends.
 */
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

// Id 0 gives an empty text without a table lookup.
QString LangText(std::uint32_t id) { return id == 0 ? QString() : QString::fromUtf16(GetLangString(id)); }

}  // namespace

CDlgShutcutProgress::CDlgShutcutProgress(std::uint8_t sideFlags, dev::DevConfig& work, QWidget* editor)
    : QDialog(editor), work_(work), m_hEditorWnd(editor), sampler_(sideFlags) {
  setObjectName(QStringLiteral("CDlgShutcutProgress"));
  BuildControls();
  timer1_.setInterval(kSampleMs);
  timer2_.setInterval(kCloseMs);
  connect(&timer1_, &QTimer::timeout, this, [this] { OnTimer(kTimerSample); });
  connect(&timer2_, &QTimer::timeout, this, [this] { OnTimer(kTimerClose); });
}

CDlgShutcutProgress::~CDlgShutcutProgress() {
  // The reader writes into the sampler: it is joined before the sampler goes.
  OnDestroy();
}

void CDlgShutcutProgress::BuildControls() {
  const DialogBaseUnits du = BaseUnitsOf(font());
  auto* top = new QVBoxLayout(this);
  text_ = new QLabel(this);
  SetControlId(text_, kIdText);
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Two lines: the prompts are longer than the width in some languages.
  text_->setMinimumHeight(2 * text_->fontMetrics().lineSpacing());
  top->addWidget(text_);
  bar_ = new QProgressBar(this);
  bar_->setTextVisible(false);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  top->addWidget(bar_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  button_ = new QPushButton(this);
  SetControlId(button_, kIdButton);
  button_->setAutoDefault(false);  // Enter must not end a run half way
  button_->setMinimumWidth(DluToPxX(50, du));
  connect(button_, &QPushButton::clicked, this, &CDlgShutcutProgress::OnButton);
  row->addWidget(button_);
  top->addLayout(row);
  setFixedWidth(DluToPxX(230, du));
}

void CDlgShutcutProgress::OnButton() {
  // After the last target the work record holds the coefficients: the
  // button then only closes, as the close timer would.
  if (completed_) accept();
  else reject();
}

void CDlgShutcutProgress::OnInitDialog() {
  // A caller may run this before exec, which calls it again; the guard keeps the reader from being
  // started twice.
  if (initDone_) return;
  initDone_ = true;
  setWindowTitle(LangText(kTextCalibrating));
  text_->setText(LangText(sampler_.Prompt()));
  button_->setText(LangText(kTextCancel));
  bar_->setRange(0, 100);
  bar_->setValue(0);
  timer1_.start();
  // Set before the start message goes out, so that an OnDestroy from here on sends the matching
  // stop.
  readerStarted_ = true;
  SendPanelMessage(m_hEditorWnd, WM_TOUCH_READER_START, reinterpret_cast<std::uintptr_t>(this), 0);
}

int CDlgShutcutProgress::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDlgShutcutProgress::OnTimer(int id) {
  if (id == kTimerClose) {
    timer2_.stop();
    accept();
    return;
  }
  // A sampling tick counts only while its timer runs. After completion the timer is stopped, so a
  // late call can't apply the calibration a second time.
  if (id != kTimerSample || !timer1_.isActive()) return;
  const TickOutcome outcome = sampler_.Tick();
  bar_->setValue(sampler_.Bar());
  if (outcome == TickOutcome::NextStep) {
    text_->setText(LangText(sampler_.Prompt()));
  } else if (outcome == TickOutcome::Completed) {
    // The only write to the working record: a run that is cancelled earlier leaves it untouched.
    ApplyIconCalibration(sampler_.Targets(), sampler_.RangeX(), sampler_.RangeY(), work_);
    text_->setText(LangText(kTextCalibrated));
    // From here on the button and Esc accept instead of reject; without either, the close timer
    // accepts after 2000 ms.
    completed_ = true;
    button_->setText(LangText(kTextOk));
    timer1_.stop();
    timer2_.start();
  }
}

void CDlgShutcutProgress::OnDestroy() {
  timer1_.stop();
  timer2_.stop();
  // done and the destructor both come here; the flag lets only the first call after a start send
  // the stop.
  if (!readerStarted_) return;
  readerStarted_ = false;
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
