// Fades: the only way a scene ends. A fade-out darkens the screen, holds it
// black, asks the frame loop to switch scenes, survives the switch and hands
// over to a fade-in that brightens the new scene.
#pragma once

#include <cstdint>

#include "engine/obj.h"

namespace kz {

class C_feedout : public C_chara {
 public:
  C_obj* clone() const override { return new C_feedout(*this); }
  C_feedout(std::int32_t target, std::int32_t hold);
  void update() override;
  void draw() override;

  std::int32_t target;
  std::int32_t black_frames = 0;
  std::int32_t hold;
};

class C_feedin : public C_chara {
 public:
  C_obj* clone() const override { return new C_feedin(*this); }
  C_feedin();
  void update() override;
  void draw() override;
};

}  // namespace kz
