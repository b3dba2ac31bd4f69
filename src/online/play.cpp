#include "online/play.h"

#include <array>
#include <memory>

#include "engine/loop.h"
#include "input/buttons.h"
#include "kit/kit.h"

namespace online {

PlayHooks device_hooks(const ButtonMap& own) {
  struct Devices {
    std::array<std::uint8_t, 256> keys{};
    int pad = 0;
    bool taken = true;  // a frame has read what was gathered
  };
  const auto devices = std::make_shared<Devices>();
  PlayHooks hooks;
  hooks.quitting = [devices] {
    // The kit hands a tap (down and up between two reads) to one read only.
    // A tick that makes no frame must not lose it: what the devices said is
    // gathered until a frame reads it.
    std::array<std::uint8_t, 256> now{};
    kit::read_keyboard(now.data());
    const int pad = kit::read_joypad(1);
    if (devices->taken) {
      devices->keys = now;
      devices->pad = pad;
      devices->taken = false;
    } else {
      for (std::size_t k = 0; k < now.size(); ++k) devices->keys[k] |= now[k];
      devices->pad |= pad;
    }
    return now[kz::kKeyEscape] != 0;
  };
  hooks.local = [devices, own](Frame) {
    devices->taken = true;
    return side_input(devices->keys.data(), devices->pad, own);
  };
  hooks.waiting = [devices] { devices->taken = true; };
  return hooks;
}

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
    if (client.session() == nullptr && hooks.waiting) hooks.waiting();
    // Before the match and while it waits, the last frame stays; the kit
    // shows what it lays over it.
    if (drawn || client.session() == nullptr) kit::flip_screen();
    kit::sleep_ms(kz::frame_wait_ms(kit::clock_ms(), last));
    last = kit::clock_ms();
  }
}

}  // namespace online
