// The two duellists. They have no logic of their own: every frame each takes
// the pose the referee set for its side and copies that pose's picture and
// place from the pose table's record of the current matchup.
#pragma once

#include "engine/obj.h"

namespace kz {

class C_kyara1 : public C_chara {
 public:
  C_obj* clone() const override { return new C_kyara1(*this); }
  C_kyara1(double x, double y);
  void update() override;
};

class C_kyara2 : public C_chara {
 public:
  C_obj* clone() const override { return new C_kyara2(*this); }
  C_kyara2(double x, double y);
  void update() override;
};

}  // namespace kz
