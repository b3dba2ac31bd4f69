#include "duel/hefect.h"

namespace kz {

C_hefect::C_hefect(double x_, double y_, std::int32_t kind_, double box_x_factor_, std::int32_t graphic)
    : kind(kind_) {
  x = x_;
  y = y_;
  box_x_factor = box_x_factor_;
  (void)graphic;
  name = "hefect";
}

void C_hefect::update() {}

}  // namespace kz
