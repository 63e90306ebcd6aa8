#include "net_error.h"

Error netError(std::string_view op, std::string_view net, const std::optional<UDPAddr>& source,
               const std::optional<UDPAddr>& addr, const Error& cause) {
  std::string text(op);
  text.append(" ").append(net);
  if (source) text.append(" ").append(udpAddrString(*source));
  if (addr) text.append(source ? "->" : " ").append(udpAddrString(*addr));
  text.append(": ").append(cause.text);
  return Error{text};
}
