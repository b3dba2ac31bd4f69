// What a side keeps of an online match for later: the merged input of its
// final frames as a script for the replay runner (which replays the match
// offline to the very same trace), and, when the two games parted, the seed
// and both sides' input for a bug report. Text only; the program writes it.
#pragma once

#include <string>

#include "online/client.h"
#include "online/input_record.h"

namespace online {

// The match's last frame for a side whose last final frame is `last_final`.
// The side that stays after the other left may have made a frame final past
// the one the other left after (it had both inputs for it); the match ends
// where the relay says, for both sides alike.
Frame match_end(const Client& client, Frame last_final);

// The record's script up to the match's last frame (`last`, from
// match_end), with the match's seed and room.
std::string match_script(const InputRecord& record, const Client& client, Frame last);

std::string desync_report(const Client& client);

// The room's code, or "" before there is one.
std::string room_of(const Client& client);

}  // namespace online
