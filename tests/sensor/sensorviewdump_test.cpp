// The layout dump tool on the generated patterns of the simulated series,
// compared with checked-in expected dumps. The tool runs as a program, on a
// scan-pattern file, as a user would run it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sensor/SensorViewDump.h"
#include "sim/ScanPatternGen.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string RunTool(const std::string& args) {
  // Each test runs in its own process, maybe at the same time: one file per test and call.
  static int calls = 0;
  const std::string out = testing::TempDir() + "sensorviewdump_" +
                          testing::UnitTest::GetInstance()->current_test_info()->name() + std::to_string(++calls) +
                          ".txt";
  const std::string command = std::string(PELMORIX_LAYOUT_DUMP_TOOL) + " " + args + " > " + out;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return ReadAll(out);
}

}  // namespace

TEST(SensorLayoutDump, GeneratedPatternsMatchTheirExpectedDumps) {
  struct Size {
    int w, h;
  };
  for (const char* series : {"R7A2", "R7C1", "R8A1"}) {
    const std::vector<std::uint8_t> image = sim::BuildScanPattern(*sim::DescribeSeries(series));
    ASSERT_FALSE(image.empty());
    const std::string file = testing::TempDir() + "sensorviewdump_" + series + ".qsp";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    for (const Size s : {Size{800, 600}, Size{300, 200}}) {
      const std::string name = std::string("layout_") + series + "_" + std::to_string(s.w) + "x" + std::to_string(s.h) +
                               ".txt";
      SCOPED_TRACE(name);
      const std::string dump = RunTool(file + " " + std::to_string(s.w) + " " + std::to_string(s.h));
      EXPECT_EQ(dump, sensor::DumpLayoutOfImage(image, s.w, s.h));
      EXPECT_EQ(dump, ReadAll(std::string(PELMORIX_LAYOUT_EXPECTED_DIR) + "/" + name));
    }
  }
}

TEST(SensorLayoutDump, BadArgumentsAreRefused) {
  const std::string tool = PELMORIX_LAYOUT_DUMP_TOOL;
  const std::string quiet = " > /dev/null 2>&1";
  EXPECT_NE(std::system((tool + quiet).c_str()), 0);
  EXPECT_NE(std::system((tool + " /nonexistent/file 800 600" + quiet).c_str()), 0);
  EXPECT_NE(std::system((tool + " /dev/null 800x 600" + quiet).c_str()), 0);
  EXPECT_NE(std::system((tool + " /dev/null 0 600" + quiet).c_str()), 0);
  // An empty file is no scan pattern: the dump says the view cannot be built.
  EXPECT_NE(RunTool("/dev/null 800 600").find("built 0"), std::string::npos);
}
