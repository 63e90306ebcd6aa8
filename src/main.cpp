// wol: sends Wake-on-LAN magic packets to an IPv4 broadcast address.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "address_resolution.h"
#include "console.h"
#include "format.h"
#include "ip_address.h"
#include "magic_packet.h"
#include "option_table.h"
#include "path.h"
#include "unicode.h"

namespace {

const char kUsageHeader[] =
    "局域网唤醒工具 (Wake-on-LAN)\n"
    "\n"
    "用法:\n"
    "  %s [选项] <MAC地址> [更多MAC地址...]\n"
    "\n"
    "示例:\n"
    "  %s AA:BB:CC:DD:EE:FF\n"
    "  %s -b 192.168.1.255 AA:BB:CC:DD:EE:FF\n"
    "  %s -b 192.168.1.0/24 -p 7 -n 3 AA:BB:CC:DD:EE:FF\n"
    "  %s -iface eth0 AA:BB:CC:DD:EE:FF\n"
    "\n"
    "选项:\n";

// The header holds five %s, so the name is passed five times; a missing one would leave a bare %s
// on the screen.
void usage(std::string_view program, const Options& options) {
  writeStderr(format(kUsageHeader, program, program, program, program, program));
  writeStderr(optionListing(options));
}

// The message on a line of its own, and the end of the run, with status 1.
[[noreturn]] void fatalArgs(std::string_view fmt, std::initializer_list<FormatArg> args) {
  writeStderr(formatArgs(fmt, args) + "\n");
  std::exit(1);
}

template <typename... Args>
[[noreturn]] void fatal(std::string_view fmt, const Args&... args) {
  fatalArgs(fmt, {FormatArg(args)...});
}

}  // namespace

int main(int argc, char** argv) {
  ignoreBrokenPipes();
  std::vector<std::string> args;
  if (Error err = commandLine(argc, argv, &args)) fatal("读取命令行参数失败: %v", err);
  const std::string program(baseName(args.empty() ? "" : args[0]));
  Settings settings;
  const Options options = optionTable(&settings);

  Parsed parsed;
  if (Error err = parseOptions(options, std::span(args).subspan(args.empty() ? 0 : 1), &parsed)) {
    writeStderr(err.text + "\n");
    usage(program, options);
    return 2;
  }
  if (parsed.help) {
    usage(program, options);
    return 0;
  }
  if (parsed.positional.empty()) {
    usage(program, options);
    return 2;
  }

  IPv4 target;
  if (Error err = resolveBroadcast(settings.broadcast, &target)) fatal("解析广播地址失败: %v", err);
  if (settings.port < 1 || settings.port > 65535) fatal("端口号无效: %d", settings.port);
  if (settings.count <= 0) fatal("发送次数必须大于 0");

  UDPConn conn;
  if (Error err = dialUDP(settings.iface, &conn)) fatal("创建 UDP 连接失败: %v", err);
  const UDPAddr destination{target, static_cast<uint16_t>(settings.port)};
  const std::string shownDestination = udpAddrString(destination);  // in every report

  bool failed = false;
  for (const std::string& arg : parsed.positional) {
    MAC mac;
    if (Error err = parseMAC(trimSpace(arg), &mac)) {
      writeStderr(format("无效的 MAC 地址 %q: %v\n", arg, err));
      failed = true;
      continue;
    }
    MagicPacket packet = buildMagicPacket(mac);
    int64_t sent = 0;
    for (; sent < settings.count; ++sent) {
      if (Error err = sendPacket(conn, packet, destination)) {
        writeStderr(format("发送失败 (%s): %v\n", macString(mac), err));
        failed = true;
        break;
      }
    }
    writeStdout(format("已向 %s 发送 %d 个魔术包 -> %s\n", macString(mac), sent, shownDestination));
  }

  // A run ends by closing its socket; one that failed ends at once, and the
  // end of the process releases the socket.
  if (failed) return 1;
  closeUDP(conn);
  return 0;
}
