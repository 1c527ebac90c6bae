// The Sensors Performance view's drawing, recorded through the canvas:
// whole scenes against expected files (PELMORIX_UPDATE_EXPECTED=1 rewrites
// them; read the difference before committing), and the rules that matter
// checked one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "device/ByteOrder.h"
#include "device/Utilities.h"
#include "pagelogic/SensorPainter.h"
#include "sensorcanvas_recorder.h"
#include "sensorview_fixture.h"

namespace {

using sensortest::MiniView;
using sensortest::RecordingCanvas;
using ui::SensorViewPainter;

dev::DevInfo Info(char letter = 'C') {
  dev::DevInfo info{};
  std::memcpy(info.serialNumber, "AB?123", 6);
  std::memcpy(info.orderNumber, "ORD-7?", 6);
  dev::StoreField(info, &dev::DevInfo::manufactureDate, 20240131u);
  info.usbFirmwareVersion = 33;
  info.seriesLetter = static_cast<std::uint8_t>(letter);
  dev::StoreField(info, &dev::DevInfo::firmwareVersion, 0xFFFFFFFEu);  // shows as -2
  dev::StoreField(info, &dev::DevInfo::imageSignature, 0x00012ABCu);
  info.maxTouches = 10;
  return info;
}

dev::DevStatus Status(std::uint32_t errors, std::uint32_t messages, std::uint8_t emExpected, std::uint8_t emFound,
                      std::uint8_t pdExpected, std::uint8_t pdFound, std::uint32_t crc) {
  dev::DevStatus s{};
  dev::StoreField(s, &dev::DevStatus::errorBits, errors);
  dev::StoreField(s, &dev::DevStatus::messageBits, messages);
  s.emExpected = emExpected;
  s.emFound = emFound;
  s.pdExpected = pdExpected;
  s.pdFound = pdFound;
  dev::StoreField(s, &dev::DevStatus::sspCrcBits, crc);
  return s;
}

// Top and bottom 20 cells, left and right 40; four boards on top and
// bottom, three on each upright; the connector on the bottom side.
void StandardLabels(MiniView& v, int usbSide = 3) {
  v.Labels(0, {4, 4, 4}, {0, 1, 2}, usbSide == 0 ? 0 : -1);
  v.Labels(1, {4, 4, 4, 4}, {0, 1, 2, 3}, usbSide == 1 ? 0 : -1);
  v.Labels(2, {4, 4, 4}, {0, 1, 2}, usbSide == 2 ? 0 : -1);
  v.Labels(3, {4, 4, 4, 4}, {0, 1, 2, 3}, usbSide == 3 ? 3 : -1);
}

std::string ExpectedPath(const std::string& name) {
  return std::string(PELMORIX_SENSORVIEW_EXPECTED_DIR) + "/" + name + ".txt";
}

void CompareWithFile(const std::string& name, const std::string& ops) {
  const std::string path = ExpectedPath(name);
  if (std::getenv("PELMORIX_UPDATE_EXPECTED") != nullptr) {
    std::ofstream(path, std::ios::binary) << ops;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(ops, want.str()) << name;
}

std::size_t Count(const std::string& ops, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = ops.find(what); at != std::string::npos; at = ops.find(what, at + 1)) ++n;
  return n;
}

struct Scene {
  explicit Scene(ui::ViewLanguage language = ui::ViewLanguage::English) : painter(language) {}
  MiniView view{20, 40};
  SensorViewPainter painter;
  ui::SensorEvaluator eval;
  RecordingCanvas layout, status, frame;

  void Run(const dev::DevInfo& info, const dev::DevStatus& st, ui::ViewResult verdict) {
    const ui::EvalInput in = view.Input();
    painter.DrawLayout(layout, in, 300, 240, info);
    painter.DrawStatus(status, st);
    painter.DrawFrame(frame, eval.Evaluate(in, ui::ErrorThresholds{2, 2}), verdict);
  }
  std::string All() const { return "# layout\n" + layout.ops + "# status\n" + status.ops + "# frame\n" + frame.ops; }
};

TEST(SensorPainter, NormalFrame) {
  Scene s;
  StandardLabels(s.view);
  s.Run(Info(), Status(0, (1u << 16) | (1u << 22), 2, 2, 2, 2, 0), ui::kResultPass);
  CompareWithFile("normal", s.All());
  EXPECT_EQ(s.painter.connectorSide(), 8);
  EXPECT_EQ(Count(s.frame.ops, "fill 0,200,0"), 120u);  // a bar per cell
  EXPECT_EQ(Count(s.frame.ops, "fill 200,0,0"), 0u);
  EXPECT_NE(s.frame.ops.find("\"NUM:7 X:100 Y:100\""), std::string::npos);
}

TEST(SensorPainter, FailFillsBadCellsAndOutlinesBadBoards) {
  Scene s;
  StandardLabels(s.view);
  s.view.Dark(1, 2);                          // top, board id 0x10: its label box (id 0)
  s.view.Dark(0, 33);                         // left, cell 6 of board id 0x01: label id 1
  s.view.Dark(2, 11);                         // right, board 0x22: its label (id 2) is renamed below
  s.view.bars[2].labels->next->next->id = 9;  // not any more: the whole side is outlined
  s.Run(Info(), Status(0, 0, 0, 0, 0, 0, 0), ui::kResultFail);
  CompareWithFile("fail", s.All());
  EXPECT_EQ(Count(s.frame.ops, "fill 200,0,0"), 3u);
  EXPECT_NE(s.frame.ops.find("text bold36 255,0,0"), std::string::npos);  // the red serial over the title
  // Outlines: side 0's label 1, side 1's label 0, side 2 whole.
  const auto& boxes = s.painter.labelBoxes();
  auto frameOf = [](const sensor::ViewRect& r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "frame 230,0,0 w3 %d,%d,%d,%d\n", r.left, r.top, r.right, r.bottom);
    return std::string(buf);
  };
  EXPECT_NE(s.frame.ops.find(frameOf(boxes[0][1].rect)), std::string::npos);
  EXPECT_NE(s.frame.ops.find(frameOf(boxes[1][0].rect)), std::string::npos);
  EXPECT_NE(s.frame.ops.find(frameOf(s.painter.sideOutlines()[2])), std::string::npos);
  EXPECT_EQ(Count(s.frame.ops, "frame 230,0,0 w3"), 3u);
}

TEST(SensorPainter, BoardIdsAboveFifteenMatchTheirLabels) {
  Scene s;
  StandardLabels(s.view);
  s.view.bars[1].labels->id = 0x20;  // the label keeps 0; the cell's board id 0x10 has low bits 0 too
  s.view.Dark(1, 2);
  s.Run(Info(), Status(0, 0, 0, 0, 0, 0, 0), ui::kResultFail);
  EXPECT_EQ(Count(s.frame.ops, "frame 230,0,0 w3"), 1u);
  EXPECT_EQ(s.frame.ops.find("frame 230,0,0 w3 50,0,251,45"), std::string::npos);  // not the whole side
}

TEST(SensorPainter, SeriesJHasNoBoardsConnectorOrControllers) {
  Scene s;
  StandardLabels(s.view);
  s.Run(Info('J'), Status(0, 0, 2, 2, 2, 2, 1u << 16), ui::kResultPass);
  CompareWithFile("series_j", s.All());
  EXPECT_EQ(s.layout.ops.find("\"USB\""), std::string::npos);
  EXPECT_TRUE(s.painter.labelBoxes()[1].empty());
  EXPECT_TRUE(s.painter.controllers()[0].empty());
  EXPECT_EQ(s.status.ops.find("ellipse"), std::string::npos);
  EXPECT_EQ(Count(s.frame.ops, "fill 0,200,0"), 120u);
}

TEST(SensorPainter, ConnectorOnTheTopSideHasNoControllerBoxes) {
  Scene s;
  StandardLabels(s.view, 1);
  s.Run(Info(), Status(0, 0, 4, 4, 4, 4, 1u << 17), ui::kResultPass);
  CompareWithFile("connector_top", s.All());
  EXPECT_EQ(s.painter.connectorSide(), 2);
  EXPECT_TRUE(s.painter.controllers()[0].empty());
  EXPECT_TRUE(s.painter.controllers()[1].empty());
  EXPECT_EQ(s.status.ops.find("ellipse"), std::string::npos);
}

TEST(SensorPainter, StatusSectionCrcLinesCirclesAndDuplicates) {
  Scene s;
  s.view.Labels(0, {4, 4, 4}, {7, 8, 7});
  s.view.Labels(1, {4, 4, 4, 4}, {0, 1, 2, 3});
  s.view.Labels(2, {4, 4, 4}, {5, 6, 7});           // the bottom-right chain goes on bottom to top
  s.view.Labels(3, {4, 4, 4, 4}, {1, 1, 2, 3}, 0);  // walked from the right end: ids right to left
  s.Run(Info(), Status(0, 0, 4, 4, 3, 3, 1u << 17), ui::kResultPass);
  CompareWithFile("status_crc", s.All());

  // Connector on the bottom: its chain (bottom left to right, then right
  // bottom to top) is the EM row. Bottom labels left to right: 3, 2, 1, 1.
  const auto& em = s.painter.controllers()[ui::kRowEm];
  ASSERT_EQ(em.size(), 7u);
  const std::uint8_t ids[] = {3, 2, 1, 1, 7, 6, 5};
  const std::uint8_t ordinals[] = {0, 1, 2, 3, 3, 4, 5};
  for (std::size_t i = 0; i < em.size(); ++i) {
    EXPECT_EQ(em[i].boardId, ids[i]) << i;
    EXPECT_EQ(em[i].ordinal, ordinals[i]) << i;
    EXPECT_EQ(em[i].duplicate, i == 3 ? 1 : 0) << i;
  }
  // The PD row: left bottom to top (7, 8, 7), then the top left to right.
  const auto& pd = s.painter.controllers()[ui::kRowPd];
  ASSERT_EQ(pd.size(), 7u);
  EXPECT_EQ(pd[2].duplicate, 1);
  EXPECT_EQ(pd[2].ordinal, 2);
  EXPECT_EQ(pd[3].ordinal, 2);

  EXPECT_NE(s.status.ops.find("\"    EM SSP CRC: \""), std::string::npos);
  EXPECT_NE(s.status.ops.find("\"      0(\u221a)  1(\u00d7)  2(\u221a)  3(\u221a)  \""), std::string::npos);
  EXPECT_NE(s.status.ops.find("\"    PD SSP CRC: \""), std::string::npos);
  EXPECT_NE(s.status.ops.find("\"      0(\u221a)  1(\u221a)  2(\u221a)  \""), std::string::npos);
  // EM: found = expected, first bit set is controller 1: the box of ordinal 1.
  // PD: found = expected, no bit: no circle.
  char want[96];
  std::snprintf(want, sizeof want, "ellipse 250,0,0 w3 %d,%d,%d,%d\n", em[1].rect.left, em[1].rect.top,
                em[1].rect.right, em[1].rect.bottom);
  EXPECT_NE(s.status.ops.find(want), std::string::npos);
  EXPECT_EQ(Count(s.status.ops, "ellipse"), 1u);

  // Found 3 of 4 with no bit: ordinal 3, which the duplicate shares.
  RecordingCanvas again;
  s.painter.DrawStatus(again, Status(0, 0, 4, 3, 0, 0, 0));
  EXPECT_EQ(Count(again.ops, "ellipse"), 2u);
}

TEST(SensorPainter, ErrorAndMessageWords) {
  struct Row {
    std::uint32_t errors, messages;
    std::vector<std::string> lines;  // after "Device Messages", before the empty line
  };
  const Row rows[] = {
      {0, 0, {"text normal16 0,200,0 %s \"    NO ERRORS FOUND\""}},
      {(1u << 0) | (1u << 31),
       0,
       {"text normal16 255,0,0 %s \"    ok\"", "text normal16 255,0,0 %s \"    General error\""}},
      // Bit 22 clear: "rebooted" in its place; bits 8, 11 and 12 draw nothing.
      {0,
       (1u << 8) | (1u << 11) | (1u << 12) | (1u << 30),
       {"text normal16 0,200,0 %s \"    NO ERRORS FOUND\"", "text normal16 62,62,62 %s \"    Device was rebooted\"",
        "text normal16 62,62,62 %s \"    Watchdog reset detected\""}},
      {0,
       (1u << 22) | (1u << 0),
       {"text normal16 0,200,0 %s \"    NO ERRORS FOUND\"",
        "text normal16 62,62,62 %s \"    Unknown problem with configuration file\"",
        "text normal16 62,62,62 %s \"    This is a cold boot\""}},
  };
  for (const Row& r : rows) {
    Scene s;
    StandardLabels(s.view);
    s.Run(Info(), Status(r.errors, r.messages, 0, 0, 0, 0, 0), ui::kResultPass);
    // The lines after "Device Messages" up to the next text (the configuration heading).
    std::istringstream in(s.status.ops);
    std::string line;
    std::vector<std::string> got;
    bool after = false;
    while (std::getline(in, line)) {
      if (line.find("\"Device Messages\"") != std::string::npos) {
        after = true;
        continue;
      }
      if (line.find("\"Sensor Configuration\"") != std::string::npos) break;
      if (!after) continue;
      // Keep the font, colour and text; drop the rectangle.
      const std::size_t colour = line.find(' ', line.find(' ') + 1);
      const std::size_t rect = line.find(' ', colour + 1);
      const std::size_t quote = line.find('"');
      got.push_back(line.substr(0, rect) + " %s " + line.substr(quote));
    }
    EXPECT_EQ(got, r.lines) << r.errors << " " << r.messages;
  }
}

TEST(SensorPainter, VerdictBoxStandsAtOneAndAHalfTimesTheLinePosition) {
  Scene s;
  StandardLabels(s.view);
  s.Run(Info(), Status(0, 0, 0, 0, 0, 0, 0), ui::kResultCheck);
  // Result column from the middle + 10 to the right - 10 of the top side, first line 38 below the top.
  const ui::ResultColumn& rc = s.painter.result();
  EXPECT_EQ(rc.firstLine, 50 + 5 + 38);
  EXPECT_EQ(rc.line, rc.firstLine + 2 * 19);  // "Scanning..." and the NUM line
  const std::int32_t top = rc.line * 3 / 2;
  char want[96];
  std::snprintf(want, sizeof want, "frame 0,0,200 w2 %d,%d,%d,%d\n", rc.left, top, rc.right + 10, top + 2 * 55);
  EXPECT_NE(s.frame.ops.find(want), std::string::npos) << s.frame.ops;
  EXPECT_NE(s.frame.ops.find("\"CHECK\""), std::string::npos);
}

// A status section longer than the column has room for: each second's
// picture shows the next page of it, the lines an earlier page showed left
// out, and after the last page the first again; the log keeps every line.
TEST(SensorPainter, ALongStatusSectionShowsAPageASecond) {
  Scene s;
  StandardLabels(s.view);
  // Every error bit set: 32 red lines.
  const dev::DevStatus st = Status(0xFFFFFFFFu, 0, 2, 2, 2, 2, 0);
  s.Run(Info(), st, ui::kResultPass);
  const auto texts = [](const std::string& ops) {
    std::vector<std::string> out;
    std::istringstream in(ops);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("text ", 0) == 0) out.push_back(line.substr(line.find('"')));
    return out;
  };
  const std::vector<std::string> first = texts(s.status.ops);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), "\"Device Messages\"");
  std::vector<std::string> pages = first;
  RecordingCanvas second;
  s.painter.DrawStatus(second, st);
  const std::vector<std::string> next = texts(second.ops);
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(std::find(first.begin(), first.end(), next.front()), first.end()) << next.front();
  pages.insert(pages.end(), next.begin(), next.end());
  bool round = false;
  for (int page = 0; page < 4 && !round; ++page) {
    RecordingCanvas more;
    s.painter.DrawStatus(more, st);
    const std::vector<std::string> t = texts(more.ops);
    round = !t.empty() && t.front() == first.front();
    if (round) EXPECT_EQ(t, first);
    else pages.insert(pages.end(), t.begin(), t.end());
  }
  EXPECT_TRUE(round);
  for (const char* line :
       {"\"    ok\"", "\"    General error\"", "\"    PD: EXPECTED=2, FOUND=2\"", "\"    PD SSP CRC: \""})
    EXPECT_NE(std::find(pages.begin(), pages.end(), line), pages.end()) << line;
  EXPECT_NE(s.painter.LogText().find(u"General error"), std::u16string::npos);
}

TEST(SensorPainter, ErrorPage) {
  SensorViewPainter p(ui::ViewLanguage::English);
  RecordingCanvas c;
  p.DrawErrorLayout(c, 640, 560, Info());
  p.DrawStatus(c, Status(1u << 17, 0, 4, 4, 0, 0, 1u << 16));
  p.DrawErrorResult(c);
  CompareWithFile("error_page", c.ops);
  EXPECT_EQ(p.info().left, 230);
  EXPECT_EQ(p.info().middle, 320);
  EXPECT_EQ(p.result().left, 330);
  EXPECT_EQ(p.result().right, 380);
  EXPECT_EQ(p.result().firstLine, 88);
  EXPECT_EQ(c.ops.find("ellipse"), std::string::npos);
  EXPECT_NE(c.ops.find("frame 100,100,100 w10 200,50,440,480\n"), std::string::npos);
  EXPECT_NE(c.ops.find("frame 255,128,0 w2 330,132,390,242\n"), std::string::npos);
  EXPECT_TRUE(p.LogText().empty());
  EXPECT_TRUE(p.serial() == u"AB0123");
}

TEST(SensorPainter, LogTextLinesAndItsBound) {
  Scene s;
  StandardLabels(s.view);
  s.Run(Info(), Status(0, 1u << 22, 1, 1, 0, 0, 0), ui::kResultPass);
  const std::u16string info =
      u"AB0123\r\n"
      u"    Product SN: AB0123\r\n"
      u"    Order SN: ORD-70\r\n"
      u"    Max Touch: 10\r\n"
      u"    Manufacture Date: 20240131\r\n"
      u"    Version: USB v33-Series C--2\r\n"
      u"    Signature: 0x00012ABC";
  EXPECT_EQ(sensortest::Utf8(s.painter.LogText()), sensortest::Utf8(info + u"\r\n"
                                                                           u"\r\n"
                                                                           u"Device Messages\r\n"
                                                                           u"    NO ERRORS FOUND\r\n"
                                                                           u"    This is a cold boot\r\n"
                                                                           u"\r\n"
                                                                           u"Sensor Configuration\r\n"
                                                                           u"    EM: EXPECTED=1, FOUND=1\r\n"
                                                                           u"    PD: EXPECTED=0, FOUND=0\r\n"
                                                                           u"    EM SSP CRC: \r\n"
                                                                           u"      0(\u221a)  "));
  // A new status replaces the old section.
  RecordingCanvas again;
  s.painter.DrawStatus(again, Status(1u << 1, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(sensortest::Utf8(s.painter.LogText()),
            sensortest::Utf8(info + u"\r\n\r\nDevice Messages\r\n    QTS generic error\r\n\r\nSensor Configuration\r\n"
                                    u"    EM: EXPECTED=0, FOUND=0\r\n    PD: EXPECTED=0, FOUND=0"));
  // 255 controllers of each kind, every error bit: wrapped CRC lines, '?'
  // past the 16 bits of a kind; the log keeps every line, within its bound.
  RecordingCanvas big;
  s.painter.DrawStatus(big, Status(0xFFFFFFFFu, 0xFFFFFFFFu, 255, 255, 255, 255, 0xFFFFFFFFu));
  // Past the column's bottom the lines stay out of the picture but not out of the log.
  EXPECT_EQ(big.ops.find("SSP CRC"), std::string::npos);
  std::istringstream lines(sensortest::Utf8(s.painter.LogText()));
  std::string line, items;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("      ", 0) != 0) continue;
    // Within the information column (90 pixels at 2 per unit; the marks are one unit each).
    EXPECT_LE(dev::Utf8ToUtf16(line).size() * 2, 90u) << line;
    items += line.substr(6);
  }
  std::string want;
  for (int kind = 0; kind < 2; ++kind) {
    for (int i = 0; i < 255; ++i) want += std::to_string(i) + (i < 16 ? "(\u00d7)  " : "(?)  ");
  }
  EXPECT_EQ(items, want);
  EXPECT_LT(s.painter.LogText().size(), ui::kLogTextUnits);
}

TEST(SensorPainter, ChineseTextsAndCentredMessage) {
  Scene s(ui::ViewLanguage::Chinese);
  StandardLabels(s.view);
  s.Run(Info(), Status(0, 0, 0, 0, 0, 0, 0), ui::kResultFail);
  EXPECT_NE(s.layout.ops.find("\"    \u5e8f\u5217\u53f7: AB0123\""), std::string::npos);
  EXPECT_NE(s.frame.ops.find("\"\u6b63\u5728\u626b\u63cf...\""), std::string::npos);
  EXPECT_NE(s.frame.ops.find("\"\u4e0d\u901a\u8fc7\""), std::string::npos);
  RecordingCanvas c;
  SensorViewPainter::DrawCentredMessage(c, 400, 300, u"Device is initializing...");
  EXPECT_EQ(c.ops,
            "fill 240,240,240 0,0,400,300\ntext bold20 0,0,0 0,0,400,300 flags3 \"Device is initializing...\"\n");
}

}  // namespace
