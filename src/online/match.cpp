#include "online/match.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

#include "engine/loop.h"
#include "game/kazanami.h"
#include "input/buttons.h"
#include "kit/kit.h"
#include "kit/sim.h"
#include "online/input_record.h"
#include "online/notice.h"
#include "online/record.h"

namespace online {
namespace {

// The strike's sound: the moment a round is decided on a screen.
constexpr std::string_view kStrikeSound = "SE_打";

// What the match keeps of the game's frames: the client hears of each
// strike this screen shows (for its figures), the program of every event
// it shows, and each final frame goes into the record and the trace.
class Keeper : public GameSim::Listener {
 public:
  explicit Keeper(const MatchSetup& setup) : setup_(setup) {}

  void happened(Frame frame, const GameSim::Event& event) override {
    if (client != nullptr && event.kind == GameSim::Event::kSound &&
        event.name.find(kStrikeSound) != std::string::npos) {
      client->struck(frame);
    }
    if (setup_.shown) setup_.shown(frame, event);
  }

  void final_frame(Frame frame, const RawInput& input, const std::vector<std::string>& lines,
                   std::size_t objects) override {
    if (setup_.trace) {
      for (const std::string& l : lines) setup_.trace(l);
    }
    record.frame(frame, input);
    max_objects = std::max(max_objects, objects);
    last_final = frame;
  }

  Client* client = nullptr;
  InputRecord record;
  Frame last_final = 0;
  std::size_t max_objects = 0;

 private:
  const MatchSetup& setup_;
};

// The frame loop of a match: a tick a display frame on the kit's clock, the
// kit's messages, the client's tick, the frame shown.
void run(Client& client, const PlayHooks& player, const MatchSetup& setup) {
  // The kit's clock counts modulo 2^31 ms; the match's clock must not wrap.
  std::int64_t now = 0;
  std::int32_t read = kit::clock_ms();
  std::int32_t last = read;
  const auto advance_clock = [&] {
    const std::int32_t r = kit::clock_ms();
    now += static_cast<std::int64_t>((static_cast<std::uint32_t>(r) - static_cast<std::uint32_t>(read)) & 0x7FFFFFFFu);
    read = r;
  };
  bool room_told = false;
  std::string link;
  while (client.phase() != Client::Phase::kOver) {
    if (kit::process_messages() != 0 || (player.quitting && player.quitting())) {
      client.leave();
      break;
    }
    advance_clock();
    bool drawn = false;
    // Whatever goes wrong inside a tick ends this match with a line that
    // says so, on every program alike, rather than the program.
    try {
      drawn = client.tick(now, player.local);
    } catch (const std::exception& e) {
      client.fail(e.what());
    }
    if (!room_told && client.room()) {
      const std::string code = room_of(client);
      link = setup.link ? setup.link(code) : "";
      if (setup.room_known) setup.room_known(code, link, !setup.client.room);
      room_told = true;
    }
    if (setup.each_tick) setup.each_tick(client, notice(client, link));
    if (client.session() == nullptr && player.waiting) player.waiting();
    // Before the match and while it waits, the last frame stays; the kit
    // shows what it lays over it.
    if (drawn || client.session() == nullptr) kit::flip_screen();
    kit::sleep_ms(kz::frame_wait_ms(kit::clock_ms(), last));
    last = kit::clock_ms();
  }
}

}  // namespace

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

bool play_match(const MatchSetup& setup, const std::function<void(const MatchOutcome& outcome)>& finish) {
  if (!kz::start_game()) return false;
  // The match's clock runs on while the window is away.
  kit::sim::set_pause_when_away(false);
  {
    Keeper keeper(setup);
    const ButtonMap own = GameSim::own_buttons_then_defaults();
    GameSim sim(GameSim::game_buttons(), setup.client.most_window, keeper, GameSim::capture_start());
    const std::unique_ptr<Transport> transport = setup.transport();
    Client client(*transport, sim, setup.client);
    keeper.client = &client;
    run(client, setup.player(own), setup);

    const Ending& ending = *client.ending();
    MatchOutcome outcome{client, ending};
    outcome.began = client.session() != nullptr;
    outcome.last = match_end(client, keeper.last_final);
    outcome.record = match_script(keeper.record, client, outcome.last);
    if (ending.kind == Ending::Kind::kRelay && ending.reason == proto::Reason::kDesync) {
      outcome.desync_report = desync_report(client);
    }
    outcome.max_objects = keeper.max_objects;
    if (finish) finish(outcome);
  }
  kz::end_game();
  return true;
}

}  // namespace online
