// The browser's WebSocket as an online client's transport: the page's
// online match speaks to the relay through it.
#pragma once

#include "kit/web/web_socket.h"
#include "online/connection_transport.h"

namespace kit::web {

using Transport = online::ConnectionTransport<Connection>;

}  // namespace kit::web
