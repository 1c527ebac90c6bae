/*
 * Answers a HID listing through detail::ListHidraw with a udev context that lives for one call;
 * nodes gather in a local vector, so a failure leaves the caller's list unchanged.
 */
#include "platform/UdevInterfaceSource.h"

#include <libudev.h>

#include "platform/UdevDetail.h"

namespace plat {

bool UdevInterfaceSource::ListInterfaces(dev::InterfaceClass cls, std::vector<dev::InterfaceDetail>& out) {
  if (cls != dev::InterfaceClass::Hid) return true;
  udev* context = udev_new();
  std::vector<std::pair<std::string, dev::InterfaceDetail>> nodes;
  const bool ok = detail::ListHidraw(context, nodes);
  if (context) udev_unref(context);
  if (!ok) return false;
  for (auto& n : nodes) out.push_back(std::move(n.second));
  return true;
}

}  // namespace plat
