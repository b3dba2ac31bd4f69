// What a player is told of an online match while it is not simply under
// way: the same sentences in the game's window and on the page.
#pragma once

#include <string>

#include "online/client.h"

namespace online {

// The notice for the match as it is now ("" for none): connecting, the
// room and how to invite (with `link`, the address a friend opens), joining,
// a course for one player, and at the end why it ended.
std::string notice(const Client& client, const std::string& link);

}  // namespace online
