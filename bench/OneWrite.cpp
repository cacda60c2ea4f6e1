// The physical limit: a program that writes one precomputed screen in one write(), and again
// in one write() for every key it reads, one byte at a time as a full-screen program reads
// them. Built the way morvel is.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char screen[1 << 16];
  if (argc != 2) return 2;
  const int fd = open(argv[1], O_RDONLY);
  const ssize_t n = fd < 0 ? -1 : read(fd, screen, sizeof screen);
  termios saved{};
  const bool terminal = tcgetattr(0, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(0, TCSANOW, &raw);
  }
  if (n <= 0 || write(1, screen, static_cast<size_t>(n)) != n) return 1;
  char key[64];
  while (read(0, key, sizeof key) > 0) {
    if (write(1, screen, static_cast<size_t>(n)) != n) break;
  }
  if (terminal) tcsetattr(0, TCSANOW, &saved);
  return 0;
}
