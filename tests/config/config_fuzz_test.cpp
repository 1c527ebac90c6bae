// Mutated documents through the text form: nothing may crash or read out of
// bounds, and whatever is accepted leaves the counts within the record.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ConfigTestSupport.h"
#include "config/ConfigText.h"
#include "support/ExactBytes.h"

namespace {

using dev::DevConfig;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::size_t Indent(const std::string& line) { return line.find_first_not_of(' ') / 4; }
bool IsOpen(const std::string& line) {
  return line.find("</") == std::string::npos && line.find("/>") == std::string::npos;
}
std::string EndTag(const std::string& line) {
  const std::size_t from = line.find('<') + 1;
  return std::string(Indent(line) * 4, ' ') + "</" + line.substr(from, line.find_first_of(" >", from) - from) + ">";
}

// Every element of the golden text as a small document of its own: the
// element with its children, inside its ancestors (so the reader's rules for
// that place apply). Parsing the whole file every time would make the run
// slow; the whole file is still one of the fragments.
std::vector<std::string> Fragments(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  std::vector<std::string> fragments{text};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("</") != std::string::npos || Indent(lines[i]) == 0) continue;
    std::size_t last = i;
    if (IsOpen(lines[i])) {
      while (last + 1 < lines.size() && Indent(lines[last + 1]) > Indent(lines[i])) ++last;
      ++last;  // its end tag
    }
    std::vector<std::size_t> ancestors;
    for (std::size_t k = i, level = Indent(lines[i]); level > 0 && k-- > 0;) {
      if (Indent(lines[k]) == level - 1 && IsOpen(lines[k])) {
        ancestors.insert(ancestors.begin(), k);
        --level;
      }
    }
    std::string fragment;
    for (std::size_t a : ancestors) fragment += lines[a] + "\r\n";
    for (std::size_t k = i; k <= last; ++k) fragment += lines[k] + "\r\n";
    for (auto a = ancestors.rbegin(); a != ancestors.rend(); ++a) fragment += EndTag(lines[*a]) + "\r\n";
    fragments.push_back(fragment);
  }
  return fragments;
}

std::string Mutate(const std::string& base, std::mt19937& rng) {
  static const char kBytes[] = "<>/\"'=-!?[]&#x;0123456789 \r\n\xE9\xFF\x80Id";
  std::string s = base;
  const int ops = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < ops && !s.empty(); ++k) {
    const std::size_t at = rng() % s.size();
    const char byte = (rng() % 2) ? kBytes[rng() % (sizeof kBytes - 1)] : static_cast<char>(rng());
    switch (rng() % 5) {
      case 0: s[at] = byte; break;
      case 1: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
      case 2: s.erase(at, 1 + rng() % 16); break;
      case 3: {  // a slice copied elsewhere: repeated and nested elements
        const std::string slice = s.substr(at, 1 + rng() % 200);
        s.insert(rng() % (s.size() + 1), slice);
        break;
      }
      default: {  // a number into a value
        const std::size_t q = s.find('"', at);
        if (q != std::string::npos) s.insert(q + 1, std::to_string(static_cast<int>(rng())));
        break;
      }
    }
  }
  return s;
}

TEST(ConfigFuzz, MutatedGoldenTextsNeverBreakTheRecord) {
  const std::vector<std::string> fragments = Fragments(configtest::GoldenText());
  ASSERT_GT(fragments.size(), 150u);
  const DevConfig golden = configtest::MakeGoldenRecord();
  std::mt19937 rng(2024);
  int accepted = 0;
  for (int i = 0; i < 100000; ++i) {
    // One case in fifty mutates the whole file.
    const std::string& base = (i % 50 == 0) ? fragments[0] : fragments[1 + rng() % (fragments.size() - 1)];
    const std::string text = Mutate(base, rng);
    DevConfig cfg = golden;
    if (!config::ConfigFromText(testsupport::ExactBytes(text).text(), cfg)) continue;
    ++accepted;
    ASSERT_LE(cfg.CalRectCount, dev::kMaxCalRects) << text;
    ASSERT_LE(cfg.TouchRectCount, dev::kMaxTouchRects) << text;
    ASSERT_LE(cfg.ButtonRectCount, dev::kMaxButtonRects) << text;
    if (i % 64 == 0) {
      ASSERT_TRUE(config::ConfigToText(cfg).has_value());
    }
  }
  EXPECT_GT(accepted, 10000);
}

TEST(ConfigFuzz, UnmutatedFragmentsAreAccepted) {
  for (const std::string& fragment : Fragments(configtest::GoldenText())) {
    DevConfig cfg = configtest::MakeGoldenRecord();
    EXPECT_TRUE(config::ConfigFromText(fragment, cfg)) << fragment;
  }
}

TEST(ConfigFuzz, DeeplyNestedDocumentIsRefused) {
  std::string text = "<QaloConfigFile>";
  for (int i = 0; i < 40000; ++i) text += "<CalRectInfo Count=\"1\">";
  DevConfig cfg = configtest::MakeGoldenRecord();
  EXPECT_FALSE(config::ConfigFromText(text, cfg));
}

}  // namespace
