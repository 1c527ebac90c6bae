// The servicing-interface editor: a configuration record's text form in one
// large edit box; Save hands the edited text back to the caller, which merges
// it (ConfigFromText) and writes it. The dialog parses nothing.
//
// Use (UI thread):
//   config::CConfigSI editor(statusPage);
//   editor.SetInputText(*config::ConfigToText(cfg));
//   if (editor.exec() == QDialog::Accepted && editor.OutputText()) {
//     ConfigFromText(*editor.OutputText(), cfg) ...
//   }
#pragma once
#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QPlainTextEdit;
class QPushButton;

namespace config {

class CConfigSI : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplateId = 265;
  static constexpr int kIdEdit = 1026;
  static constexpr int kFontPixels = 16;

  explicit CConfigSI(QWidget* parent = nullptr);
  ~CConfigSI() override;

  // The 8-bit text (in the file code page) shown each time the dialog is
  // shown; copied.
  void SetInputText(std::string_view text) { input_.assign(text); }

  // exec(): QDialog::Accepted after Save, QDialog::Rejected after Cancel,
  // Esc or the close box.
  // After Save: the edit box's whole text in the file code page, line breaks
  // as CR LF; none when the box was empty or the dialog was not saved.
  const std::optional<std::string>& OutputText() const { return output_; }
  // Bytes of the output text (0 when there is none).
  std::int32_t TextLength() const { return length_; }

  QPlainTextEdit* Edit() const { return edit_; }

  // Button 1.
  void OnBnClickedSave();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::string input_;
  std::optional<std::string> output_;
  std::int32_t length_ = 0;
  QPlainTextEdit* edit_ = nullptr;
};

}  // namespace config
