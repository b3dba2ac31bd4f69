#include "screens/title.h"

namespace kz {

C_title::C_title() { name = "title"; }

void C_title::update() {}

}  // namespace kz
