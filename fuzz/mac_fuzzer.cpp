// The hardware-address reader accepts exactly the six-byte forms, reads the
// bytes they spell, and what it reads prints in a form that reads back.
//
// The reference shares no code or method with parseMAC: each form is a
// regular expression (the C library's), and the bytes are the text's hex
// digits, read two at a time by std::from_chars.
#include <regex.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "magic_packet.h"

namespace {

regex_t forms[4];
const char* const kForms[4] = {
    "^[[:xdigit:]]{2}(:[[:xdigit:]]{2}){5}$",
    "^[[:xdigit:]]{2}(-[[:xdigit:]]{2}){5}$",
    "^[[:xdigit:]]{4}(\\.[[:xdigit:]]{4}){2}$",
    "^[[:xdigit:]]{12}$",
};

// The bytes the text spells, if it has one of the forms.
bool reference(std::string_view input, MAC* mac) {
  std::string text(input);
  if (text.find('\0') != std::string::npos) return false;
  bool matches = false;
  for (regex_t& form : forms) matches = matches || regexec(&form, text.c_str(), 0, nullptr, 0) == 0;
  if (!matches) return false;
  std::string hex;
  for (char c : text) {
    if (c != ':' && c != '-' && c != '.') hex += c;
  }
  for (size_t i = 0; i < mac->size(); ++i) {
    std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, (*mac)[i], 16);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (size_t i = 0; i < 4; ++i)
    CHECK(regcomp(&forms[i], kForms[i], REG_EXTENDED | REG_NOSUB) == 0);
  MAC mac;
  CHECK(reference("0A-1b-2C-3d-4E-5f", &mac) && mac == (MAC{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}));
  CHECK(reference("0a1b.2c3d.4e5f", &mac) && reference("0a1b2c3d4e5f", &mac));
  for (std::string_view text :
       {"0a:1b-2c:3d:4e:5f", "0a:1b:2c:3d:4e:5", "0a1b2c3d4e5f0", "0a1b.2c3d4e5f",
        "0a:1b:2c:3d:4e:5g", "0a:1b:2c:3d:4e:5f:60:71", ""}) {
    CHECK(!reference(text, &mac));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const MAC untouched{1, 2, 3, 4, 5, 6};
  MAC mac = untouched, expected;
  Error err = parseMAC(text, &mac);
  CHECK(!err == reference(text, &expected));
  if (err) {
    CHECK(mac == untouched);
    CHECK(err.text == (text.empty() ? std::string("invalid MAC address")
                                    : "address " + std::string(text) + ": invalid MAC address"));
    return 0;
  }
  CHECK(mac == expected);
  MAC again;
  CHECK(!parseMAC(macString(mac), &again) && again == mac);
  MagicPacket packet = buildMagicPacket(mac);
  for (size_t i = 0; i < packet.size(); ++i) CHECK(packet[i] == (i < 6 ? 0xFF : mac[i % 6]));
  return 0;
}
