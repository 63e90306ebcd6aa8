// The hardware-address reader accepts exactly the six-byte forms, and what it
// reads prints in a form that reads back to the same bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "magic_packet.h"

namespace {

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// An independent statement of the accepted forms: hex digits everywhere but
// at the separator positions, which hold one same separator.
bool isAcceptedForm(std::string_view s) {
  auto layout = [&](size_t step, std::string_view separators) {
    char separator = s.size() > step - 1 ? s[step - 1] : 0;
    if (separators.find(separator) == std::string_view::npos) return false;
    for (size_t i = 0; i < s.size(); ++i) {
      bool atSeparator = i % step == step - 1;
      if (atSeparator ? s[i] != separator : !isHex(s[i])) return false;
    }
    return true;
  };
  switch (s.size()) {
    case 17:
      return layout(3, ":-");
    case 14:
      return layout(5, ".");
    case 12:
      for (char c : s) {
        if (!isHex(c)) return false;
      }
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  MAC mac;
  Error err = parseMAC(text, &mac);
  CHECK(!err == isAcceptedForm(text));
  if (err) {
    CHECK(err.text == (text.empty() ? std::string("invalid MAC address")
                                    : "address " + std::string(text) + ": invalid MAC address"));
    return 0;
  }
  std::string shown = macString(mac);
  MAC again;
  CHECK(!parseMAC(shown, &again) && again == mac);
  MagicPacket packet = buildMagicPacket(mac);
  for (size_t i = 0; i < packet.size(); ++i) CHECK(packet[i] == (i < 6 ? 0xFF : mac[i % 6]));
  return 0;
}
