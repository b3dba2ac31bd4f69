#include "engine/buttons.h"

#include "engine/world.h"

namespace kz {

void sample_keyboard() { sample_keyboard(g_world.buttons); }

void sample_pad() { sample_pad(g_world.buttons); }

std::int32_t CheckPad(std::int32_t b) { return CheckPad(g_world.buttons, b); }

}  // namespace kz
