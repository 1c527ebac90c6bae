/*
 * Turns the attributes of present USB interfaces into path strings and judges from each string
 * what kind of frame interface it belongs to. EnumDeviceInterfaces asks an InterfaceSource for the
 * interfaces of a class, synthesizes a path for every readable one, classifies it and puts the
 * recognised ones on the caller's list. The classifier walks a rule table and stops at the first
 * matching row, so the order of the rows is part of the logic. The table is built on first use and
 * only read afterwards.
 */
#include "device/Discovery.h"

#include <array>
#include <cstdio>

#include "DeviceIds.h"
#include "device/Utilities.h"

namespace dev {
namespace {

// Copies char by char, so the result is right only for ASCII text.
std::u16string Widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

std::u16string Pair(const char* vendor, const char* product) {
  return u"vid_" + Widen(vendor) + u"&pid_" + Widen(product);
}

// With KindIfGuid, a matching path that lacks the driver GUID ends as IfaceNone; the rows below it
// are not tried.
enum class Verdict : std::uint8_t { Kind, KindIfGuid };

struct Rule {
  std::array<std::u16string, 2> patterns;  // an empty second pattern is unused
  InterfaceKind kind;
  Verdict verdict = Verdict::Kind;
};

struct Rules {
  std::array<Rule, 11> rows;
  std::u16string guid;
};

// A function-local static is initialised once even when threads race for the first call, so no
// lock is needed here.
const Rules& ClassificationRules() {
  static const Rules rules = [] {
    const std::u16string main = Pair(ids::kMainVendorText, ids::kMainProductText);
    const std::u16string alt = Pair(ids::kAltVendorText, ids::kAltProductText);
    const std::u16string mainBulk = Pair(ids::kMainVendorText, ids::kBulkProductText);
    const std::u16string mainSingle = Pair(ids::kMainVendorText, ids::kSingleProductText);
    const std::u16string thirdBulk = Pair(ids::kThirdVendorText, ids::kBulkProductText);
    const std::u16string third = Pair(ids::kThirdVendorText, ids::kThirdProductText);
    // First match wins: the collection rows of interface 01 come before the
    // bare interface-01 row of the same product.
    return Rules{{{
                     {{main + u"&mi_00", alt + u"&mi_00"}, IfaceHidCommand},
                     {{main + u"&mi_01&col01", alt + u"&mi_01&col01"}, IfaceHidCol1},
                     {{main + u"&mi_01&col03", alt + u"&mi_01&col03"}, IfaceHidCol3},
                     {{mainBulk + u"&mi_01", u""}, IfaceDriverTouch, Verdict::KindIfGuid},
                     {{mainBulk + u"&mi_00", u""}, IfaceBulkCommand},
                     {{mainSingle + u"&col01", u""}, IfaceSingleCol1},
                     {{mainSingle + u"&col03", u""}, IfaceHidCol3},
                     {{thirdBulk + u"&mi_00", u""}, IfaceBulkCommand},
                     {{thirdBulk + u"&mi_01", u""}, IfaceDriverTouch},
                     {{third + u"&mi_00", u""}, IfaceHidCommand},
                     {{main + u"&mi_01", u""}, IfaceHidCol3},
                 }},
                 Widen(ids::kDriverInterfaceGuidText)};
  }();
  return rules;
}

// Searching for an empty string succeeds in any text, so without the first test an unused second
// pattern would match every path.
bool Contains(std::u16string_view hay, const std::u16string& needle) {
  return !needle.empty() && hay.find(needle) != std::u16string_view::npos;
}

}  // namespace

std::u16string SynthesizeInterfacePath(const UsbInterfaceAttributes& usb) {
  // The longest head, "vid_1234&pid_5678&mi_01", is 23 characters plus the terminator.
  char head[32];
  if (usb.interfaceCount > 1) {
    std::snprintf(head, sizeof head, "vid_%04x&pid_%04x&mi_%02x", unsigned{usb.vendorId}, unsigned{usb.productId},
                  unsigned{usb.interfaceNumber});
  } else {
    std::snprintf(head, sizeof head, "vid_%04x&pid_%04x", unsigned{usb.vendorId}, unsigned{usb.productId});
  }
  return Widen(head) + u"#" + Widen(usb.nodeName);
}

InterfaceKind ClassifyLowerCasePath(std::u16string_view lowerPath) {
  const Rules& rules = ClassificationRules();
  for (const Rule& rule : rules.rows) {
    if (!Contains(lowerPath, rule.patterns[0]) && !Contains(lowerPath, rule.patterns[1])) continue;
    if (rule.verdict == Verdict::KindIfGuid && !Contains(lowerPath, rules.guid)) return IfaceNone;
    return rule.kind;
  }
  return IfaceNone;
}

InterfaceKind ClassifyInterfacePath(char16_t* path) {
  if (!path) return IfaceNone;
  CopyLowerCase(path, path);
  return ClassifyLowerCasePath(path);
}

InterfaceList EnumDeviceInterfaces(InterfaceList list, InterfaceSource* source, InterfaceClass cls) {
  std::vector<InterfaceDetail> details;
  if (!source || !source->ListInterfaces(cls, details)) return list;
  for (InterfaceDetail& d : details) {
    if (!d.usb) continue;
    std::u16string path = SynthesizeInterfacePath(*d.usb);
    // Lowers the string in place, so the path moved into the entry below is the very text that was
    // classified.
    const InterfaceKind kind = ClassifyInterfacePath(path.data());
    if (kind == IfaceNone) continue;
    // Pushing to the front reverses the order: interfaces a, b, c end up as c, b, a ahead of the
    // old entries.
    list.push_front(InterfaceEntry{kind, std::move(path), std::move(d.node)});
  }
  return list;
}

}  // namespace dev
