// Whole-file saves under a kill: a child process saves a QCF or a QD file
// through the real save functions and the platform's replacer and is killed
// with SIGKILL at chosen points of the write and after chosen delays; the
// folder then holds the old or the new file, whole, and nothing else.
#include "platform/ReplaceFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/ConfigFile.h"
#include "device/DevConfig.h"
#include "sensor/DiagRecorder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The piece before which the child kills itself; -1: after the last piece,
// before the file is flushed and named; -2: never. Pieces are counted.
int killAt = -2;
int piecesSeen = 0;

// Hands the produced pieces on and dies at `killAt`.
class KillingSink final : public dev::FileSink {
 public:
  explicit KillingSink(dev::FileSink& to) : to_(to) {}
  bool Write(const dev::FilePiece* pieces, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) {
      if (piecesSeen++ == killAt) std::raise(SIGKILL);
      if (!to_.Write(&pieces[i], 1)) return false;
    }
    return true;
  }

 private:
  dev::FileSink& to_;
};

bool KillingPieces(const fs::path& path, const std::function<bool(dev::FileSink&)>& produce) {
  return plat::ReplaceFile(path, [&](dev::FileSink& sink) {
    KillingSink killing(sink);
    piecesSeen = 0;
    const bool ok = produce(killing);
    if (killAt == -1) std::raise(SIGKILL);
    return ok;
  });
}

// The whole-buffer form, in four pieces so there are points inside it.
bool KillingBytes(const fs::path& path, const void* data, std::size_t size) {
  return KillingPieces(path, [&](dev::FileSink& sink) {
    const auto* b = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < 4; ++i) {
      const dev::FilePiece p{b + size * i / 4, size * (i + 1) / 4 - size * i / 4};
      if (!sink.Write(&p, 1)) return false;
    }
    return true;
  });
}

std::unique_ptr<sensor::DiagRecorder> Recording(std::uint8_t fill, std::size_t patternBytes) {
  auto r = std::make_unique<sensor::DiagRecorder>();
  if (!r->Init()) return nullptr;
  const Bytes pattern(patternBytes, fill);
  if (!r->SetScanPattern(pattern.data(), static_cast<std::int32_t>(pattern.size()))) return nullptr;
  for (int i = 0; i < 3; ++i) r->AddTextLine(u"line of the recording");
  // Frames are pieces of their own.
  Bytes data(2000, fill);
  for (std::uint32_t i = 0; i < 1000; ++i) {
    dev::FrameData f{};
    f.timeStamp = i * 10;
    f.length = f.capacity = static_cast<std::uint16_t>(data.size());
    f.data = data.data();
    f.writePos = data.data() + data.size();
    if (!r->AddFrame(f)) return nullptr;
  }
  return r;
}

struct Kind {
  const char* name;
  const char* file;
  // Saves version `which` (0 old, 1 new) through the given replacers.
  bool (*save)(const fs::path& path, int which, dev::FileReplacer bytes, dev::PieceFileReplacer pieces);
};

bool SaveQcf(const fs::path& path, int which, dev::FileReplacer bytes, dev::PieceFileReplacer) {
  dev::DevConfig cfg{};
  dev::MakeDefaultDevConfig(which == 0 ? 'A' : 'D', cfg);
  return config::SaveConfigFile(cfg, path, bytes);
}

bool SaveQd(const fs::path& path, int which, dev::FileReplacer, dev::PieceFileReplacer pieces) {
  // Large enough that a save takes a while, and many pieces.
  auto r = Recording(which == 0 ? 0x11 : 0x22, 2u << 20);
  return r && r->SaveToFile(path, pieces);
}

const Kind kKinds[] = {{"QCF", "frame.qcf", SaveQcf}, {"QD", "frame.qd", SaveQd}};

class KilledSave : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/pelmorix_replaceXXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The old and the new file as whole saves write them.
  std::array<Bytes, 2> Versions(const Kind& k) {
    std::array<Bytes, 2> v;
    for (int which = 0; which < 2; ++which) {
      const fs::path p = dir_ / ("reference" + std::to_string(which));
      EXPECT_TRUE(k.save(p, which, plat::ReplaceFile, plat::ReplaceFile));
      v[static_cast<std::size_t>(which)] = ReadAll(p);
      fs::remove(p);
    }
    EXPECT_NE(v[0], v[1]);
    return v;
  }

  // Runs `child` in a child process that must die by SIGKILL (by its own
  // hand, or by the parent's after `delayUs` when that is set).
  void KillChild(const std::function<void()>& child, int delayUs = -1) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    lastChild_ = pid;
    if (pid == 0) {
      child();
      ::_exit(0);
    }
    if (delayUs >= 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own";
  }

  void ExpectOneWholeFile(const Kind& k, const std::array<Bytes, 2>& v, const std::string& when) {
    EXPECT_EQ(Entries(dir_), std::set<std::string>{k.file}) << when;
    const Bytes now = ReadAll(dir_ / k.file);
    EXPECT_TRUE(now == v[0] || now == v[1]) << when << ": a file of " << now.size() << " bytes";
  }

  // A kill between the link that names the whole file and the rename over the
  // target leaves it under its temporary name, whole; the next save removes it.
  void ExpectOneWholeFileOrAWholeLeftover(const Kind& k, const std::array<Bytes, 2>& v, const std::string& when) {
    const std::string leftover = std::string(k.file) + "." + std::to_string(lastChild_) + "-";
    bool left = false;
    for (const std::string& e : Entries(dir_)) {
      if (e == k.file) continue;
      ASSERT_TRUE(e.rfind(leftover, 0) == 0 && e.size() > 4 && e.compare(e.size() - 4, 4, ".tmp") == 0)
          << when << ": " << e;
      const Bytes whole = ReadAll(dir_ / e);
      EXPECT_TRUE(whole == v[0] || whole == v[1]) << when << ": " << e << " of " << whole.size() << " bytes";
      left = true;
    }
    if (left) {
      ASSERT_TRUE(k.save(dir_ / k.file, 0, plat::ReplaceFile, plat::ReplaceFile)) << when;
    }
    ExpectOneWholeFile(k, v, when);
  }

  fs::path dir_;
  pid_t lastChild_ = -1;
};

TEST_F(KilledSave, AtAnyPieceLeavesTheOldFileAndNothingElse) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const auto v = Versions(k);
    killAt = -2;
    ASSERT_TRUE(k.save(dir_ / k.file, 1, KillingBytes, KillingPieces));
    const int pieces = piecesSeen;
    ASSERT_GE(pieces, 3);
    for (const int at : {0, 1, pieces / 2, pieces - 1, -1}) {
      ASSERT_TRUE(k.save(dir_ / k.file, 0, plat::ReplaceFile, plat::ReplaceFile));
      killAt = at;
      KillChild([&] { k.save(dir_ / k.file, 1, KillingBytes, KillingPieces); });
      ExpectOneWholeFile(k, v, "killed at piece " + std::to_string(at));
      EXPECT_EQ(ReadAll(dir_ / k.file), v[0]);
    }
  }
}

TEST_F(KilledSave, AfterAnyDelayLeavesTheOldOrTheNewFileWholeAndTheNextSaveNothingElse) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const auto v = Versions(k);
    ASSERT_TRUE(k.save(dir_ / k.file, 0, plat::ReplaceFile, plat::ReplaceFile));
    // The child saves the two versions in turn until it is killed.
    for (const int delayUs : {0, 300, 1000, 2000, 3500, 5000, 8000, 13000, 21000, 34000}) {
      KillChild(
          [&] {
            for (int n = 1;; ++n) k.save(dir_ / k.file, n % 2, plat::ReplaceFile, plat::ReplaceFile);
          },
          delayUs);
      ExpectOneWholeFileOrAWholeLeftover(k, v, "killed after " + std::to_string(delayUs) + " us");
    }
  }
}

TEST_F(KilledSave, NothingIsNamedBeforeTheFileIsWhole) {
  const fs::path target = dir_ / "frame.qd";
  ASSERT_TRUE(plat::ReplaceFile(target, "old", 3));
  std::set<std::string> seen;
  const bool ok = plat::ReplaceFile(target, [&](dev::FileSink& sink) {
    const dev::FilePiece p{"new", 3};
    seen = Entries(dir_);
    return sink.Write(&p, 1);
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(seen, std::set<std::string>{"frame.qd"});
  EXPECT_EQ(ReadAll(target), (Bytes{'n', 'e', 'w'}));
}

// Temporaries of killed saves of earlier runs: only ours, of this target,
// regular files, whose process is gone.
TEST_F(KilledSave, StaleTemporariesOfEarlierRunsAreRemoved) {
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone), alive = std::to_string(::getppid());
  const std::vector<std::string> stale = {"frame.qcf." + dead + "-0.tmp", "frame.qcf." + dead + "-17.tmp"};
  const std::vector<std::string> kept = {"frame.qcf." + alive + "-3.tmp",  // its process still runs
                                         "other.qcf." + dead + "-1.tmp",   // another file's
                                         "frame.qcf." + dead + ".tmp",     // not our pattern
                                         "frame.qcf.x" + dead + "-1.tmp", "frame.qcf"};
  for (const auto& n : stale) std::ofstream(dir_ / n) << "part";
  for (const auto& n : kept) std::ofstream(dir_ / n) << "keep";
  fs::create_directory(dir_ / ("frame.qcf." + dead + "-5.tmp"));  // not a regular file

  ASSERT_TRUE(plat::ReplaceFile(dir_ / "frame.qcf", "new", 3));
  std::set<std::string> want(kept.begin(), kept.end());
  want.insert("frame.qcf." + dead + "-5.tmp");
  EXPECT_EQ(Entries(dir_), want);
}

TEST_F(KilledSave, TheReplacedFileKeepsItsModeOwnerAndGroup) {
  const fs::path target = dir_ / "frame.qcf";
  ASSERT_TRUE(plat::ReplaceFile(target, "old", 3));
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const uid_t uid = ::geteuid() == 0 ? 4321 : ::geteuid();
  const gid_t gid = ::geteuid() == 0 ? 4322 : ::getegid();
  ASSERT_EQ(::chown(target.c_str(), uid, gid), 0);
  ASSERT_TRUE(plat::ReplaceFile(target, "new", 3));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, uid);
  EXPECT_EQ(st.st_gid, gid);
  EXPECT_EQ(ReadAll(target), (Bytes{'n', 'e', 'w'}));
}

}  // namespace
