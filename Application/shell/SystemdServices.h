// The companion services as systemd units "<name>.service" on the system bus.
// Calls never ask for interactive authorisation: without the right, a stop or
// start is refused and nothing changes.
#pragma once
#include <QDBusConnection>
#include <QString>
#include <map>
#include <set>
#include <string>

#include "pagelogic/ServiceControl.h"

namespace ui {

class SystemdServiceBackend final : public ServiceBackend {
 public:
  explicit SystemdServiceBackend(QDBusConnection bus, int callTimeoutMs = 2000);

  bool Open(const std::string& name) override;
  bool Query(const std::string& name, ServiceState& state) override;
  bool Stop(const std::string& name, ServiceState& after) override;
  bool Start(const std::string& name) override;

 private:
  bool Property(const QString& unitPath, const char* property, QVariant& value);
  bool ManagerCall(const char* method, const std::string& name);

  QDBusConnection bus_;
  int timeoutMs_;
  std::map<std::string, QString> unitPaths_;
  std::set<std::string> startRequested_;
};

}  // namespace ui
