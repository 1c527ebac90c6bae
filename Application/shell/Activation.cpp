/*
 * Lets a second run of the program hand over to the first through a local socket.
 * RequestActivation connects, writes the line built by MakeActivationRequest and hangs up without
 * waiting for an answer. On the other side OnNewConnection checks the peer, collects bytes until a
 * newline or the size limit, and has ParseActivationRequest extract the path. activationRequested
 * is emitted only if that path equals ownExe_.
 */
#include "shell/Activation.h"

#include <QLocalSocket>
#include <memory>

#include "pagelogic/Trace.h"
#include "platform/InstanceGuard.h"

namespace ui {
namespace {
constexpr qint64 kMaxRequest = static_cast<qint64>(kActivationPrefix.size()) + 4096 + 1;
constexpr int kClientWaitMs = 2000;
}  // namespace

std::string MakeActivationRequest(const std::filesystem::path& exe) {
  return std::string(kActivationPrefix) + exe.string() + "\n";
}

std::string ParseActivationRequest(std::string_view request) {
  // The 2 stands for one path character and the newline, so path.front() below has a character to
  // read.
  if (request.size() < kActivationPrefix.size() + 2 ||
      request.substr(0, kActivationPrefix.size()) != kActivationPrefix || request.back() != '\n')
    return {};
  const std::string_view path = request.substr(kActivationPrefix.size(), request.size() - kActivationPrefix.size() - 1);
  if (path.front() != '/' || path.find('\n') != std::string_view::npos || path.find('\0') != std::string_view::npos)
    return {};
  return std::string(path);
}

ActivationServer::ActivationServer(std::filesystem::path ownExe, QObject* parent)
    : QObject(parent), ownExe_(ownExe.string()) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &ActivationServer::OnNewConnection);
}

bool ActivationServer::Listen(const std::filesystem::path& socketPath) {
  const QString name = QString::fromStdString(socketPath.string());
  QLocalServer::removeServer(name);
  return server_.listen(name);
}

void ActivationServer::OnNewConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    // Connected before the peer check, so that a socket aborted there is deleted too.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!plat::PeerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
      socket->abort();
      continue;
    }
    auto buffer = std::make_shared<std::string>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
      // Reads only the room left, so the buffer never grows past kMaxRequest; a full buffer
      // without a final newline is refused.
      const QByteArray chunk = socket->read(kMaxRequest - static_cast<qint64>(buffer->size()));
      buffer->append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
      const bool complete = !buffer->empty() && buffer->back() == '\n';
      if (!complete && static_cast<qint64>(buffer->size()) < kMaxRequest) return;
      const std::string path = complete ? ParseActivationRequest(*buffer) : std::string();
      socket->disconnectFromServer();
      // The empty test matters when ownExe_ is empty too: a refused request would otherwise
      // compare equal.
      if (!path.empty() && path == ownExe_) {
        Trace("activation: accepted");
        emit activationRequested();
      } else {
        Trace("activation: refused");
      }
    });
  }
}

bool RequestActivation(const std::filesystem::path& socketPath, const std::filesystem::path& ownExe) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socketPath.string()));
  if (!socket.waitForConnected(kClientWaitMs)) return false;
  const std::string request = MakeActivationRequest(ownExe);
  socket.write(request.data(), static_cast<qint64>(request.size()));
  const bool written = socket.waitForBytesWritten(kClientWaitMs);
  socket.disconnectFromServer();
  // A disconnect may finish at once, and only an unfinished one is waited for.
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kClientWaitMs);
  return written;
}

}  // namespace ui
