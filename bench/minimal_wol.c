/* The baseline for scripts/bench.sh: the system calls wol makes to send
 * magic packets, with no parsing and no output.
 *   minimal_wol [COUNT [ADDRESSES]]   sends COUNT packets for each of
 *   ADDRESSES addresses to 127.0.0.1:9 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
  long count = argc > 1 ? atol(argv[1]) : 1;
  long addresses = argc > 2 ? atol(argv[2]) : 1;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  struct sockaddr_in local = {.sin_family = AF_INET};
  bind(fd, (struct sockaddr*)&local, sizeof local);
  struct sockaddr_in to = {.sin_family = AF_INET, .sin_port = htons(9)};
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  unsigned char packet[102];
  for (long a = 0; a < addresses; ++a) {
    memset(packet, 0xFF, 6);
    for (int k = 0; k < 16; ++k) memset(packet + 6 + 6 * k, (int)a, 6);
    for (long i = 0; i < count; ++i) {
      sendto(fd, packet, sizeof packet, 0, (struct sockaddr*)&to, sizeof to);
    }
  }
  close(fd);
  return 0;
}
