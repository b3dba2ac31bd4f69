#include "online/play.h"

#include "engine/loop.h"
#include "kit/kit.h"

namespace online {

void play(Client& client, const PlayHooks& hooks) {
  // The kit's clock counts modulo 2^31 ms; the match's clock must not wrap.
  std::int64_t now = 0;
  std::int32_t read = kit::clock_ms();
  std::int32_t last = read;
  const auto advance_clock = [&] {
    const std::int32_t r = kit::clock_ms();
    now += static_cast<std::int64_t>((static_cast<std::uint32_t>(r) - static_cast<std::uint32_t>(read)) & 0x7FFFFFFFu);
    read = r;
  };
  while (client.phase() != Client::Phase::kOver) {
    if (kit::process_messages() != 0 || (hooks.quitting && hooks.quitting())) {
      client.leave();
      break;
    }
    advance_clock();
    const bool drawn = client.tick(now, hooks.local);
    if (hooks.after_tick) hooks.after_tick(client);
    // Before the match and while it waits, the last frame stays; the kit
    // shows what it lays over it.
    if (drawn || client.session() == nullptr) kit::flip_screen();
    kit::sleep_ms(kz::frame_wait_ms(kit::clock_ms(), last));
    last = kit::clock_ms();
  }
}

}  // namespace online
