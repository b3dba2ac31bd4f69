// The duel's small displays: the white flash of a strike, the reaction
// counter, the rows of win and false-start marks, and a standing figure.
#pragma once

#include <cstdint>

#include "engine/obj.h"

namespace kz {

class C_mfrash : public C_chara {
 public:
  C_obj* clone() const override { return new C_mfrash(*this); }
  C_mfrash();
  void update() override;
  void draw() override;

  std::int32_t frame_count = 0;
};

class C_fre : public C_chara {
 public:
  C_obj* clone() const override { return new C_fre(*this); }
  C_fre();
  void update() override;
  void draw() override;
};

class C_katimake : public C_chara {
 public:
  C_obj* clone() const override { return new C_katimake(*this); }
  C_katimake();
  void update() override;
  void draw() override;
};

class C_gotan : public C_chara {
 public:
  C_obj* clone() const override { return new C_gotan(*this); }
  C_gotan(double x, double y);
};

}  // namespace kz
