// The small modal dialog in which a shortcut icon's message is entered: for a
// broadcast message its name, WPARAM and LPARAM, for a window message also
// the target window's caption and the message id. It edits one grid row of
// the shortcut-icon editor, which it changes only on OK.
#pragma once
#include <QDialog>

#include "pagelogic/ShortcutMessage.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

class CDlgShutcutMessage final : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplateId = 275;
  static constexpr int kIdMsgId = 1002;
  static constexpr int kIdWParam = 1003;
  static constexpr int kIdLParam = 1004;
  static constexpr int kIdName = 1287;
  static constexpr int kIdTypeLabel = 1288;
  static constexpr int kIdNameLabel = 1289;
  static constexpr int kIdMsgIdLabel = 1290;
  static constexpr int kIdType = 1291;
  static constexpr int kIdHintMsgId = 1292;
  static constexpr int kIdHintWParam = 1293;
  static constexpr int kIdHintLParam = 1294;

  // The dialog's parent is the editor, so that closing the editor closes it.
  CDlgShutcutMessage(IconRow& row, QWidget* parent);

  // Texts, the row's values and the limits; exec runs it once itself.
  void OnInitDialog();
  int exec() override;
  // OK stores into the row (any other type of row only closes); Cancel and
  // closing the window leave it as it was.
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

  bool IsInputComplete() const;

 private:
  void BuildControls();
  void OnOK();
  void OnCancel();
  void OnEnChangeInput();
  // The filter that a key-up applies; edits while typing and pasting alike.
  void FilterNumberEdit(QLineEdit* edit);
  MessageInput Input() const;

  IconRow& row_;
  bool initDone_ = false;
  QLineEdit* type_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* msgId_ = nullptr;
  QLineEdit* wParam_ = nullptr;
  QLineEdit* lParam_ = nullptr;
  QLabel* typeLabel_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLabel* msgIdLabel_ = nullptr;
  QLabel* hints_[3] = {};
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace ui
