// The QCF document: a DevConfig written out as XML, one element per field, and
// read back as a merge (only the elements present change fields).
#pragma once
#include <tinyxml.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "device/DevConfig.h"

namespace config {

inline constexpr char kConfigFileCommentText[] = "please do NOT modify this file";

// A document larger than this, nested deeper than kMaxDocumentDepth, or with
// an element of more than kMaxElementAttributes attributes is refused before
// it reaches the parser, which is recursive and checks each new attribute
// against all earlier ones. Our own files have at most 13 on any element.
inline constexpr std::size_t kMaxDocumentSize = 1u << 20;
inline constexpr int kMaxDocumentDepth = 32;
inline constexpr int kMaxElementAttributes = 32;

// The comment node that opens a saved file.
TiXmlComment ConfigFileComment();

// Appends the comment (when `withComment`), Identify and QaloConfigFile to
// `doc`. Names are written in the file code page. Counts beyond what the
// record can hold are clamped, so a corrupted record still writes a document
// that reads back.
void WriteConfigXml(const dev::DevConfig& cfg, TiXmlDocument& doc, bool withComment);

// Merges the document into `cfg`: the current form (under QaloConfigFile) or
// the older form (elements at the top level). Returns false at the first value
// that breaks a rule; the fields read before it are already changed then.
bool ReadConfigXml(dev::DevConfig& cfg, const TiXmlDocument& doc);

// The document as the file holds it: four blanks per level, CR LF after every
// line, no declaration.
std::string PrintConfigDocument(const TiXmlDocument& doc);

// Parses 8-bit text byte-wise (names are in the file code page, not UTF-8).
// False for a text above the size or depth limit or one that is not
// well-formed; `doc` is then left without content.
bool ParseConfigDocument(std::string_view text, TiXmlDocument& doc);

}  // namespace config
