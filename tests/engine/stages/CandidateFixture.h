// Hand-built Shadows laid into the groups of a real engine (its geometry,
// unit and arena), for the candidate stage's tests.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "CandidateCheck.h"
#include "../support/Scene.h"

namespace candfix {

using namespace engine;
using scene::Scene;

struct S {
  std::int16_t low1, low2, high1, high2;
  std::uint8_t flags = 0;
  std::uint16_t blocked = 3;
};

struct Fixture {
  Scene<EngineA> sc;
  EngineStateCore& s = sc.Core();
  EngineArena& a = sc.Arena();
  explicit Fixture(const sim::FrameShape& shape = {}) : sc(*sim::DescribeSeries("R7A2", shape)) {
    sc.Run(5);
    sc.StepToShadows();
    s.groupsProcessed[0] = Ref<ScanGroup>{};
    s.groupsProcessed[1] = Ref<ScanGroup>{};
  }
  ScanGroup& Kind(std::uint8_t kind, int nth = 0) {
    for (ScanGroup* g : sc.Groups())
      if (g->kind == kind && nth-- == 0) return *g;
    ADD_FAILURE() << "no group of kind " << int(kind);
    return *sc.Groups()[0];
  }
  // Lists g on its axis with the given Shadows.
  ScanGroup& List(int axis, ScanGroup& g, std::vector<S> shadows) {
    g.firstShadow = Ref<Shadow>{};
    g.lastShadow = Ref<Shadow>{};
    g.shadowCount = static_cast<std::uint16_t>(shadows.size());
    int solid = 0;
    for (const S& v : shadows) {
      const std::uint32_t off = ArenaTakeLow(a, sizeof(Shadow));
      Shadow& sh = *a.At(Ref<Shadow>{off});
      sh.low1 = v.low1;
      sh.low2 = v.low2;
      sh.high1 = v.high1;
      sh.high2 = v.high2;
      sh.flags = v.flags;
      sh.useCount = 0;
      sh.blockedCount = v.blocked;
      sh.firstBeam = 0;
      sh.link = 0;
      if (!Ref<Shadow>(g.firstShadow)) g.firstShadow = Ref<Shadow>{off};
      g.lastShadow = Ref<Shadow>{off};
      solid += (v.flags & shadowflag::kWeak) == 0;
    }
    g.solidCount = static_cast<std::uint16_t>(solid);
    g.processedNext = Ref<ScanGroup>{};
    Ref<ScanGroup>* at = &reinterpret_cast<Ref<ScanGroup>&>(s.groupsProcessed[axis]);
    Ref<ScanGroup> r = s.groupsProcessed[axis];
    if (!r) {
      s.groupsProcessed[axis] = a.RefOf(&g);
    } else {
      while (Ref<ScanGroup>(a.At(r)->processedNext)) r = a.At(r)->processedNext;
      a.At(r)->processedNext = a.RefOf(&g);
    }
    (void)at;
    return g;
  }
  Shadow& Sh(ScanGroup& g, int i) { return ShadowsOf(s, g)[i]; }
  Polygon& Poly(Candidate& c) { return *a.At(Ref<Polygon>(c.polygon)); }
  Polygon* Rect(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
    ClipContext& ctx = StateClip(s);
    Polygon* p = NewEmptyPolygon(ctx);
    AddVertex(x0, y0, *p, ctx);
    AddVertex(x1, y0, *p, ctx);
    AddVertex(x1, y1, *p, ctx);
    AddVertex(x0, y1, *p, ctx);
    return p;
  }
  Candidate* At(Ref<Candidate> r) { return a.At(r); }
  // Gives a group record another kind, with the fixed quad coordinates of that kind.
  ScanGroup& Relabel(ScanGroup& g, std::uint8_t kind) {
    g.kind = kind;
    PresetOutline(g.outlineRecord, kind, s);
    return g;
  }
  // A Candidate of one Shadow whose region is the square of half-size h round (x, y).
  Candidate* Square(Shadow& own, std::int32_t x, std::int32_t y, std::int32_t h) {
    Candidate* c = NewCandidate(own, a);
    c->polygon = a.RefOf(Rect(Low16(x - h), Low16(y - h), Low16(x + h), Low16(y + h)));
    c->area = static_cast<std::uint32_t>(PolygonArea(Poly(*c), StateClip(s)));
    return c;
  }
};


}  // namespace candfix
