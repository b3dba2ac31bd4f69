// The pictures around the duel: name banners and captions, the signal mark,
// the winner's banner, and the three pictures of the result screen. The kind
// fixed at construction says which picture, where, and for how long.
#pragma once

#include <cstdint>

#include "engine/obj.h"

namespace kz {

class C_hefect : public C_chara {
 public:
  C_obj* clone() const override { return new C_hefect(*this); }
  C_hefect(double x, double y, std::int32_t kind, double box_x_factor, std::int32_t graphic);
  void update() override;

  std::int32_t frame_count = 0;
  std::int32_t figure = 0;
  std::int32_t kind = 0;
};

}  // namespace kz
