#include "duel/sinpan.h"

namespace kz {

C_sinpan::C_sinpan(double x_, double y_) {
  x = x_;
  y = y_;
  name = "sinpan";
}

void C_sinpan::update() {}

}  // namespace kz
