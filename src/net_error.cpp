#include "net_error.h"

Error netError(std::string_view op, std::string_view net, const std::optional<SockAddr>& source,
               const std::optional<SockAddr>& addr, const Error& cause) {
  std::string text(op);
  text.append(" ").append(net);
  if (source) text.append(" ").append(sockAddrString(*source));
  if (addr) text.append(source ? "->" : " ").append(sockAddrString(*addr));
  text.append(": ").append(cause.text);
  return Error{text};
}
