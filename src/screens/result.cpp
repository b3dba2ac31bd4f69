#include "screens/result.h"

namespace kz {

C_result::C_result() { name = "result"; }
void C_result::update() {}

C_staff::C_staff() { name = "staff"; }
void C_staff::update() {}

}  // namespace kz
