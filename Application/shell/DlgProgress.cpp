#include "shell/DlgProgress.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <utility>

#include "shell/Controls.h"
#include "shell/PanelEvent.h"
#include "strings/StringTables.h"

namespace ui {

namespace {

// A progress report, posted as its private message with its own copy of the
// text, so the UI thread never reads a buffer that a worker may be writing.
// Qt's post queue already orders the hand-over; the flag states it in the
// language's own terms, so that the race detector, which cannot see inside the
// uninstrumented library, sees it too.
class ProgressEvent final : public QEvent {
 public:
  ProgressEvent(std::uint32_t message, QString text) : QEvent(PanelEvent::TypeOf(message)), text_(std::move(text)) {
    handedOver_.store(true, std::memory_order_release);
  }
  ~ProgressEvent() override { (void)handedOver_.load(std::memory_order_acquire); }

  const QString& text() const {
    (void)handedOver_.load(std::memory_order_acquire);
    return text_;
  }

 private:
  QString text_;
  std::atomic<bool> handedOver_{false};
};

QString KeptText(QStringView text) {
  qsizetype n = std::min(text.size(), CDlgProgress::kMaxTextChars);
  // Never keep half of a surrogate pair.
  if (n < text.size() && n > 0 && text[n - 1].isHighSurrogate()) --n;
  return text.first(n).toString();
}

QString LangText(std::uint32_t id) { return QString::fromUtf16(GetLangString(id)); }

}  // namespace

CDlgProgress::CDlgProgress(bool batch, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), batch_(batch) {
  setObjectName(QStringLiteral("CDlgProgress"));
  BuildControls();
  UpdateTexts();
  connect(&timer_, &QTimer::timeout, this, &CDlgProgress::OnTimer);
  ToStartState();
}

CDlgProgress::~CDlgProgress() = default;

void CDlgProgress::BuildControls() {
  const DialogBaseUnits du = BaseUnitsOf(font());
  setFixedSize(DluToPxX(kWidthDlu, du), DluToPxY(kHeightDlu, du));

  text_ = new QLabel(this);
  text_->setTextFormat(Qt::PlainText);
  // Two lines: several texts are longer than the width in some languages.
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setGeometry(DluRect(7, 5, 196, 20, du));
  SetControlId(text_, kIdText);

  bar_ = new QProgressBar(this);
  bar_->setTextVisible(false);
  QRect barRect = DluRect(7, 28, 151, 14, du);
  if (!batch_) barRect.setWidth(width() - 2 * barRect.x());  // right margin = left margin
  bar_->setGeometry(barRect);
  SetControlId(bar_, kIdBar);

  finish_ = new QPushButton(this);
  finish_->setGeometry(DluRect(160, 28, 43, 14, du));
  finish_->setAutoDefault(false);
  finish_->setDefault(false);
  finish_->setVisible(batch_);
  SetControlId(finish_, kIdFinish);
  connect(finish_, &QPushButton::clicked, this, &CDlgProgress::Finish);
}

void CDlgProgress::SetOpeningText(std::uint32_t id) {
  openingText_ = id;
  UpdateTexts();
}

void CDlgProgress::UpdateTexts() {
  text_->setText(LangText(batch_ ? kTextWaiting : openingText_));
  finish_->setText(LangText(kTextFinish));
}

void CDlgProgress::ToStartState() {
  model_.Reset();
  bar_->setRange(0, ProgressModel::kBarMax);
  bar_->setValue(0);
  timer_.setInterval(model_.IntervalMs());
}

void CDlgProgress::Report(std::uint32_t message, QStringView text) {
  QCoreApplication::postEvent(this, new ProgressEvent(message, KeptText(text)));
}

void CDlgProgress::ReportStart(QStringView text) {
  model_.Start();
  Report(WM_PROGRESS_START, text);
}

void CDlgProgress::ReportSuccess(QStringView text) {
  model_.Result();
  Report(WM_PROGRESS_SUCCESS, text);
}

void CDlgProgress::ReportFailure(QStringView text) {
  model_.Result();
  Report(WM_PROGRESS_FAILURE, text);
}

void CDlgProgress::SetPercent(int percent) { model_.SetPercent(percent); }

void CDlgProgress::Finish() { model_.Finish(); }

int CDlgProgress::exec() {
  QDialog::exec();
  return 1;
}

void CDlgProgress::OnTimer() {
  const ProgressTick t = model_.Tick(bar_->value());
  if (t.end) {
    timer_.stop();
    // A second run starts from the beginning again.
    UpdateTexts();
    ToStartState();
    done(1);
    return;
  }
  if (t.bar != bar_->value()) bar_->setValue(t.bar);
  if (t.intervalMs != timer_.interval()) timer_.setInterval(t.intervalMs);
}

void CDlgProgress::customEvent(QEvent* event) {
  if (const auto* e = dynamic_cast<const ProgressEvent*>(event)) {
    bar_->setValue(model_.Percent());
    text_->setText(e->text());
    return;
  }
  QDialog::customEvent(event);
}

void CDlgProgress::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->accept(); return;
    default: QDialog::keyPressEvent(event);
  }
}

void CDlgProgress::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!timer_.isActive()) timer_.start();
}

void CDlgProgress::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  p.setPen(palette().color(QPalette::Dark));
  p.drawRect(rect().adjusted(0, 0, -1, -1));  // the popup's thin border
}

}  // namespace ui
