// The text of a failed network operation.
#pragma once

#include <optional>
#include <string_view>

#include "error.h"
#include "ip_address.h"

// Wraps the cause, as %w does, in the operation that failed: "op net
// [source->]addr: cause", such as
// "write udp4 0.0.0.0:40000->255.255.255.255:9: sendto: Network is unreachable".
Error netError(std::string_view op, std::string_view net, const std::optional<UDPAddr>& source,
               const std::optional<UDPAddr>& addr, const Error& cause);
