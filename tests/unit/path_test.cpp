#include "path.h"

#include <gtest/gtest.h>

TEST(BaseName, TakesTheLastElementOfAnyPath) {
  const struct {
    const char* path;
    const char* base;
  } cases[] = {
      {"wol", "wol"},
      {"/usr/local/bin/wol", "wol"},
      {"/bin/wol", "wol"},
      {"./wol", "wol"},
      {"bin/wol/", "wol"},
      {"bin//wol//", "wol"},
      {"C:\\Tools\\wol.exe", "wol.exe"},
      {"C:wol.exe", "wol.exe"},
      // A drive is one ASCII letter and ":".
      {"a:wol", "wol"},
      {"z:wol", "wol"},
      {"A:wol", "wol"},
      {"Z:wol", "wol"},
      {"1:wol", "1:wol"},
      {"@:wol", "@:wol"},
      {"[:wol", "[:wol"},
      {"`:wol", "`:wol"},
      {"{:wol", "{:wol"},
      {"tools\\net/wol.exe", "wol.exe"},
      {"\\\\server\\share\\wol.exe", "wol.exe"},
      {"\\\\.\\C:\\wol.exe", "wol.exe"},
      {"\\\\?\\D:\\bin\\wol.exe", "wol.exe"},
      {"\\\\server\\share", "."},
      {"\\\\srv\\a\\", "\\"},
      // No share prefix: no share name, or three separators.
      {"\\\\server", "server"},
      {"\\\\server\\", "server"},
      {"\\\\\\wol.exe", "wol.exe"},
      // A separator second but not first: no share prefix.
      {"x\\a\\b", "b"},
      {"x/\\b", "b"},
      {"C:", "."},
      {"", "."},
      {"/", "/"},
      {"///", "/"},
      {"C:\\", "\\"},
      {"wol.tar.gz", "wol.tar.gz"},
  };
  for (const auto& c : cases) EXPECT_EQ(baseName(c.path), c.base) << c.path;
}
