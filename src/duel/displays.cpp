#include "duel/displays.h"

namespace kz {

C_mfrash::C_mfrash() { name = "mfrash"; }
void C_mfrash::update() {}
void C_mfrash::draw() {}

C_fre::C_fre() { name = "fre"; }
void C_fre::update() {}
void C_fre::draw() {}

C_katimake::C_katimake() { name = "katimake"; }
void C_katimake::update() {}
void C_katimake::draw() {}

C_gotan::C_gotan(double x_, double y_) {
  x = x_;
  y = y_;
  name = "gotan";
}

}  // namespace kz
