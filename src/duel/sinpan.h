// The referee: the state machine of one round of the duel, from the drum to
// the fade into the next round or the result screen.
#pragma once

#include <cstdint>

#include "engine/obj.h"

namespace kz {

class C_sinpan : public C_chara {
 public:
  C_obj* clone() const override { return new C_sinpan(*this); }
  C_sinpan(double x, double y);
  void update() override;

  std::int32_t frame_count = 0;
  std::int32_t phase = 0;  // 0 intro, 1 waiting, 2 signalled, 3 decided, 99 halted
  std::int32_t wait_frames = 0;
  std::int32_t left_early = 0;
  std::int32_t right_early = 0;
  std::int32_t left_struck = 0;
  std::int32_t right_struck = 0;
  std::int32_t false_start = 0;
  std::int32_t foul_loss = 0;

 private:
  // One phase each; update() runs them in this order.
  void intro();
  void waiting();
  void signalled();
  void decided();
  void halted();
};

}  // namespace kz
