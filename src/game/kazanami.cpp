#include "game/kazanami.h"

#include "duel/duel_state.h"
#include "duel/ladder.h"
#include "duel/pose_table.h"
#include "game/factory.h"

namespace kz {
namespace {

// The duel's tables come from the sheets' handles, which the engine has
// loaded by now; the duel state then starts from nothing.
void start_up() {
  build_pose_table();
  build_ladder();
  reset_duel_state();
}

constexpr Game kKazanami{
    .start_up = start_up,
    .reset_for_scene = reset_round_state,
    .create_objects = create_objects,
};

}  // namespace

const Game& kazanami() { return kKazanami; }

int game_main() { return game_main(kKazanami); }

bool start_game() { return start_game(kKazanami); }

void startup_sequence() { startup_sequence(kKazanami); }

}  // namespace kz
