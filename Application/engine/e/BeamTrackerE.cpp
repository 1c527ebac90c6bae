// Engine E's beam tracker over the shared one, then the cluster test.
#include "device/ByteOrder.h"
#include "engine/kernel/ScanPatternImage.h"
#include "engine/stages/BeamTracker.h"
#include "engine/e/EngineE.h"
#include "engine/e/PoliciesE.h"

namespace engine::e {

namespace {

// A marked beam takes the unstable path with its below flag set.
constexpr std::uint32_t kRelearn = beamword::kUnstable | beamword::kFalling;
constexpr std::uint32_t kRunFull = 4;

// Whether a same-kind cluster next to cluster i in the block, before or
// after it, has a run under way.
bool RunBeside(const ClusterState* c, std::uint32_t n, std::uint32_t i) {
  const std::uint8_t kind = c[i].kind;
  for (std::uint32_t j = i; j-- > 0 && c[j].kind == kind;)
    if (c[j].run != 0) return true;
  for (std::uint32_t j = i + 1; j < n && c[j].kind == kind; ++j)
    if (c[j].run != 0) return true;
  return false;
}

}  // namespace

std::uint8_t EngineE::TrackBeams(State& s, const std::uint8_t* image) {
  TrackBeamsOf<TrackerE>(s.core, 0, image, [&] { ResetBeams(s); });
  TestClusters(s, image);
  return result::kOk;
}

void EngineE::TestClusters(State& st, const std::uint8_t* image) {
  EngineStateCore& s = st.core;
  EngineArena& a = StateArena(s);
  ClusterState* states = a.At(Ref<ClusterState>(st.clustersFirst));
  if (states == nullptr || st.clusterBlock == 0 || !Ref<std::uint32_t>(s.beamWordsFirst)) return;
  const std::uint8_t* groups = image + static_cast<std::uint32_t>(st.groupBlock);
  // Offsets into the group block; the entries lie before the cluster block's 'D', 1.
  const std::int64_t blockAt = static_cast<std::int64_t>(st.clusterBlock) - 2 -
                               static_cast<std::uint32_t>(st.groupBlock);
  const std::uint8_t* record = image + static_cast<std::uint32_t>(st.clusterBlock);
  const std::uint32_t n = dev::LoadU16(record);
  record += 2;
  std::uint8_t* words = a.Base() + Ref<std::uint32_t>(s.beamWordsFirst).off;
  const std::uint32_t beams = static_cast<std::uint16_t>(s.totalBeams);
  auto word = [&](std::int64_t entry) {
    return words + 4 * (dev::LoadU16(groups + entry) & scanimage::kReferenceIndexMask);
  };
  auto blocked = [&](std::int64_t entry) { return dev::LoadU32(word(entry)) >= beamword::kBlockedWord; };
  // The group head's mark before a list and the end mark after it are no
  // neighbours; nor is anything outside the groups.
  auto isEntry = [&](std::int64_t at) {
    if (at < static_cast<std::int64_t>(sizeof(scanimage::GroupsHead)) || at + 2 > blockAt) return false;
    const std::uint16_t v = dev::LoadU16(groups + at);
    return v != scanimage::kGroupMark && v != scanimage::kReferenceEnd && (v & scanimage::kReferenceIndexMask) < beams;
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t count = record[1];
    const std::uint8_t* offsets = record + 2;
    record = offsets + 2 * count;
    auto entry = [&](std::uint32_t k) { return static_cast<std::int64_t>(dev::LoadU16(offsets + 2 * k)); };
    auto outside = [&](std::int64_t at) {
      if (!isEntry(at)) return false;
      for (std::uint32_t k = 0; k < count; ++k)
        if (entry(k) == at) return false;
      return true;
    };
    ClusterState& c = states[i];
    std::uint32_t b = 0;
    for (std::uint32_t k = 0; k < count; ++k) b += blocked(entry(k)) ? 1u : 0u;
    if (b < 4 * count / 5 || b + 5 < count) {
      c.run = 0;
      continue;
    }
    std::uint32_t outsideBlocked = 0, edges = 0;
    for (std::uint32_t k = 0; k < count && outsideBlocked < 4; ++k) {
      const std::int64_t e = entry(k);
      if (!blocked(e)) continue;
      const bool before = outside(e - 2), after = outside(e + 2);
      if (before && blocked(e - 2)) {
        ++outsideBlocked, ++edges;
      } else if (after) {
        ++edges;
        if (blocked(e + 2)) ++outsideBlocked;
      } else if (before) {
        ++edges;
      }
    }
    if (outsideBlocked >= 2 && outsideBlocked > edges / 3) {
      c.run = 0;
    } else if (c.run < kRunFull) {
      c.run = static_cast<std::uint8_t>(c.run + 1);
    } else if (RunBeside(states, n, i)) {
      for (std::uint32_t k = 0; k < count; ++k) {
        std::uint8_t* w = word(entry(k));
        dev::StoreU32(w, dev::LoadU32(w) | kRelearn);
      }
    }
  }
}

}  // namespace engine::e
