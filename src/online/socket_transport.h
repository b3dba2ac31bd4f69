// The native kits' WebSocket (kit/net) as an online client's transport: the
// glue that the desktop game and the replay runner share.
#pragma once

#include "kit/net/websocket.h"
#include "online/connection_transport.h"

namespace online {

using SocketTransport = ConnectionTransport<kit::net::Connection>;

}  // namespace online
