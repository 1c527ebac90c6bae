/*
 * Maps the query, stop and start operations of a service backend onto blocking D-Bus calls to
 * systemd's manager. Open comes first: it has the unit loaded and stores its object path, and the
 * other operations return false for a name without a stored path. Start and Stop ask for a job, so
 * the outcome is seen through Query, which combines the unit's ActiveState with the memory of
 * starts requested here.
 */
#include "shell/SystemdServices.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace ui {
namespace {
const QString kService = QStringLiteral("org.freedesktop.systemd1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManagerIface = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString kUnitIface = QStringLiteral("org.freedesktop.systemd1.Unit");

QString UnitName(const std::string& name) { return QString::fromStdString(name) + QStringLiteral(".service"); }

// An inactive or failed unit counts as StartPending while a start job is queued, so a start just
// asked for is not shown as Stopped. An unlisted word gives Unknown, which Query reports as a
// failure.
ServiceState StateOf(const QString& activeState, bool startQueued) {
  if (activeState == QLatin1String("active") || activeState == QLatin1String("reloading")) return ServiceState::Running;
  if (activeState == QLatin1String("activating")) return ServiceState::StartPending;
  if (activeState == QLatin1String("deactivating")) return ServiceState::StopPending;
  if (activeState == QLatin1String("inactive") || activeState == QLatin1String("failed"))
    return startQueued ? ServiceState::StartPending : ServiceState::Stopped;
  return ServiceState::Unknown;
}
}  // namespace

SystemdServiceBackend::SystemdServiceBackend(QDBusConnection bus, int callTimeoutMs)
    : bus_(std::move(bus)), timeoutMs_(callTimeoutMs) {}

bool SystemdServiceBackend::Property(const QString& unitPath, const char* property, QVariant& value) {
  QDBusMessage msg = QDBusMessage::createMethodCall(
      kService, unitPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  msg << kUnitIface << QString::fromLatin1(property);
  const QDBusMessage reply = bus_.call(msg, QDBus::Block, timeoutMs_);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
  value = qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
  return value.isValid();
}

// True means that systemd accepted the job, not that the unit has changed state. The mode
// "replace" lets the job supersede a conflicting one already queued.
bool SystemdServiceBackend::ManagerCall(const char* method, const std::string& name) {
  QDBusMessage msg = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerIface, QString::fromLatin1(method));
  msg << UnitName(name) << QStringLiteral("replace");
  return bus_.call(msg, QDBus::Block, timeoutMs_).type() == QDBusMessage::ReplyMessage;
}

bool SystemdServiceBackend::Open(const std::string& name) {
  if (!bus_.isConnected()) return false;
  QDBusMessage msg = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerIface, QStringLiteral("LoadUnit"));
  msg << UnitName(name);
  const QDBusMessage reply = bus_.call(msg, QDBus::Block, timeoutMs_);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
  const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
  QVariant loadState;
  // LoadUnit also returns a path for a unit that has no file, so LoadState has to tell whether the
  // service exists.
  if (path.isEmpty() || !Property(path, "LoadState", loadState) || loadState.toString() != QLatin1String("loaded"))
    return false;
  unitPaths_[name] = path;
  return true;
}

bool SystemdServiceBackend::Query(const std::string& name, ServiceState& state) {
  const auto it = unitPaths_.find(name);
  if (it == unitPaths_.end()) return false;
  QVariant active;
  if (!Property(it->second, "ActiveState", active)) return false;
  bool jobQueued = false;
  // Job is read only after a start requested here. If it cannot be read, jobQueued stays false and
  // an inactive unit comes out as Stopped.
  if (startRequested_.count(name) != 0) {
    // Job is (uo): a non-zero id while the start job waits in the queue.
    QVariant job;
    if (Property(it->second, "Job", job) && job.canConvert<QDBusArgument>()) {
      const QDBusArgument arg = qvariant_cast<QDBusArgument>(job);
      uint id = 0;
      QDBusObjectPath jobPath;
      arg.beginStructure();
      arg >> id >> jobPath;
      arg.endStructure();
      jobQueued = id != 0;
    }
  }
  state = StateOf(active.toString(), jobQueued);
  return state != ServiceState::Unknown;
}

bool SystemdServiceBackend::Stop(const std::string& name, ServiceState& after) {
  if (unitPaths_.count(name) == 0 || !ManagerCall("StopUnit", name)) return false;
  // Forgotten here so that the queued stop job is not taken for a pending start.
  startRequested_.erase(name);
  // The stop is already accepted, so a failed query changes the reported state and not the result.
  if (!Query(name, after)) after = ServiceState::Unknown;
  return true;
}

bool SystemdServiceBackend::Start(const std::string& name) {
  if (unitPaths_.count(name) == 0 || !ManagerCall("StartUnit", name)) return false;
  startRequested_.insert(name);
  return true;
}

}  // namespace ui
