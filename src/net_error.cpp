/*
 * Builds the description of a failed network operation piece by piece, then puts the cause after
 * it.
 */
#include "net_error.h"

#include "format.h"

Error netError(std::string_view op, std::string_view net, const std::optional<UDPAddr>& source,
               const std::optional<UDPAddr>& addr, const Error& cause) {
  std::string operation = format("%s %s", op, net);
  if (source) operation += " " + udpAddrString(*source);
  // Without a source a space precedes the address, as in "listen udp4 :0".
  if (addr) operation += (source ? "->" : " ") + udpAddrString(*addr);
  return errorf("%s: %w", operation, cause);
}
