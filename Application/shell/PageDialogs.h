// What the pages ask and show through the desktop: message boxes, the open
// and save dialogs, a file shown in the file manager. Behind an interface so tests
// answer them without a nested loop of their own.
#pragma once
#include <QMessageBox>
#include <QString>

class QWidget;

namespace ui {

class PageDialogs {
 public:
  virtual ~PageDialogs() = default;
  // A modal message box; the button the user chose (Cancel/No when closed).
  virtual QMessageBox::StandardButton Message(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                              const QString& caption, QMessageBox::StandardButtons buttons) = 0;
  // A save dialog asking before it overwrites; the chosen path, empty when cancelled.
  virtual QString SaveFileName(QWidget* owner, const QString& defaultName, const QString& filter,
                               const QString& defaultSuffix) = 0;
  // The file manager with the file selected, or at least its folder.
  virtual void ShowInFolder(const QString& path) = 0;
  // An open dialog for an existing file; the chosen path, empty when
  // cancelled. Seams that never ask for a file may keep this answer.
  virtual QString OpenFileName(QWidget* owner, const QString& filter, const QString& defaultSuffix);
};

// QMessageBox, QFileDialog and the desktop's file manager.
PageDialogs& DesktopDialogs();

}  // namespace ui
