#include "net_error.h"

Error netError(std::string_view op, std::string_view net, const std::optional<SockAddr>& source,
               const std::optional<SockAddr>& addr, const Error& cause) {
  std::string text = std::string(op) + " " + std::string(net);
  if (source) text += " " + sockAddrString(*source);
  if (addr) text += (source ? "->" : " ") + sockAddrString(*addr);
  return Error{text + ": " + cause.text};
}
