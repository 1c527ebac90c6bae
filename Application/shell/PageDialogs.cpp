/*
 * Implements the pages' questions with Qt's own dialogs, and shows a file through the desktop's
 * file manager over D-Bus. Each dialog lives on the stack and runs modally, so a call returns only
 * after the user has answered.
 */
#include "shell/PageDialogs.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace ui {
namespace {

class Desktop final : public PageDialogs {
 public:
  QMessageBox::StandardButton Message(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                      const QString& caption, QMessageBox::StandardButtons buttons) override {
    QMessageBox box(icon, caption, text, buttons, owner);
    const int r = box.exec();
    return static_cast<QMessageBox::StandardButton>(r);
  }

  QString SaveFileName(QWidget* owner, const QString& defaultName, const QString& filter,
                       const QString& defaultSuffix) override {
    // The third argument is the starting directory; a file name given there is preselected.
    QFileDialog dlg(owner, QString(), defaultName, filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // Added only to a name typed without a suffix: with "txt", "report" comes back as
    // "report.txt".
    dlg.setDefaultSuffix(defaultSuffix);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first();
  }

  QString OpenFileName(QWidget* owner, const QString& filter, const QString& defaultSuffix) override {
    QFileDialog dlg(owner, QString(), QString(), filter);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(defaultSuffix);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first();
  }

  void ShowInFolder(const QString& path) override {
    const QString url = QUrl::fromLocalFile(path).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{url} << QString();
    // Blocks the calling thread for up to two seconds. A missing service or a timeout comes back
    // as an error message, which leads to the fallback of opening the containing folder.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
  }
};

}  // namespace

// Empty is also what a cancelled dialog gives, so callers need no separate case for it.
QString PageDialogs::OpenFileName(QWidget*, const QString&, const QString&) { return {}; }

// Built on the first call and shared by all callers, which must not delete it.
PageDialogs& DesktopDialogs() {
  static Desktop desktop;
  return desktop;
}

}  // namespace ui
