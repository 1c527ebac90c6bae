// The first instance listens on a user-only local socket; a second instance sends
// one fixed request with its canonical executable path and exits. The first comes
// to the front only when that path is its own; nothing else is accepted.
#pragma once
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace ui {

// The request: this prefix, the canonical executable path, a newline.
inline constexpr std::string_view kActivationPrefix = "PelmorixPanelV7 activate ";
std::string MakeActivationRequest(const std::filesystem::path& exe);
// The path of a well-formed request, else empty.
std::string ParseActivationRequest(std::string_view request);

class ActivationServer : public QObject {
  Q_OBJECT
 public:
  ActivationServer(std::filesystem::path ownExe, QObject* parent = nullptr);
  // Call only while holding the instance guard: a stale socket file is removed.
  bool Listen(const std::filesystem::path& socketPath);

 signals:
  void activationRequested();

 private:
  void OnNewConnection();

  QLocalServer server_;
  std::string ownExe_;
};

// Second instance: asks the first to come to the front. True when the request was delivered.
bool RequestActivation(const std::filesystem::path& socketPath, const std::filesystem::path& ownExe);

}  // namespace ui
