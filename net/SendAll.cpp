/*
 * Calls SendSome from the first unsent byte until every byte is out, stopping at the first return
 * of zero or less; a size of 0 sends nothing and returns true.
 */
#include "SendAll.h"

namespace circuitcast::net {

bool SendAll(SocketHandle socket, const std::uint8_t* data, std::size_t size, bool* peerClosed) {
  if (peerClosed) *peerClosed = false;
  std::size_t done = 0;
  while (done < size) {
    const int sent = SendSome(socket, data + done, size - done);
    if (sent <= 0) {
      if (peerClosed) *peerClosed = sent == 0;
      return false;
    }
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace circuitcast::net
