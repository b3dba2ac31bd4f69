#include "duel/kyara.h"

namespace kz {

C_kyara1::C_kyara1(double x_, double y_) {
  x = x_;
  y = y_;
  name = "kyara1";
}
void C_kyara1::update() {}

C_kyara2::C_kyara2(double x_, double y_) {
  x = x_;
  y = y_;
  name = "kyara2";
}
void C_kyara2::update() {}

}  // namespace kz
