/*
 * Closes the owned descriptor; the -1 turns repeated calls into no-ops.
 */
#include "transport/net/socket_manager.h"

#include <unistd.h>

namespace Networking {

void SocketManager::closeSocket()
{
    if (socketHandle_ >= 0) ::close(socketHandle_);
    socketHandle_ = -1;
    isOpen_ = false;
}

} // namespace Networking
