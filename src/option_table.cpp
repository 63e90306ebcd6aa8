/*
 * Builds the option table by binding each flag to a field of the caller's Settings, which gets its
 * default here, before any parsing.
 */
#include "option_table.h"

Options optionTable(Settings* settings) {
  Options options;
  options.reserve(4);
  addTextOption(options, &settings->broadcast, "b", "255.255.255.255",
                "广播地址，支持 IP 或 CIDR 网段(如 192.168.1.0/24)");
  addIntOption(options, &settings->port, "p", 9, "目标 UDP 端口(通常为 9 或 7)");
  addIntOption(options, &settings->count, "n", 1, "对每个 MAC 发送的魔术包数量");
  addTextOption(options, &settings->iface, "iface", "", "指定出站网卡名称(多网卡时使用)");
  return options;
}
