// An allocator that runs out, loaded with LD_PRELOAD: MORVEL_FAIL_ALLOCATION=N fails the
// process's Nth allocation, "N+" that one and every one after it. MORVEL_COUNT_ALLOCATIONS=PATH
// writes how many allocations the process made to PATH.PID when it exits.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

long made = 0;
long failAt = -1;  // -1: not read yet; 0: none fails
bool fromThereOn = false;

// Whether this allocation fails. Reads the setting at the first allocation: getenv takes none.
bool Fails() {
  if (failAt < 0) {
    const char* setting = std::getenv("MORVEL_FAIL_ALLOCATION");
    char* end = nullptr;
    failAt = setting != nullptr ? std::strtol(setting, &end, 10) : 0;
    fromThereOn = end != nullptr && *end == '+';
  }
  ++made;
  if (failAt <= 0 || made < failAt || (made > failAt && !fromThereOn)) return false;
  errno = ENOMEM;
  return true;
}

__attribute__((destructor)) void WriteCount() {
  const char* path = std::getenv("MORVEL_COUNT_ALLOCATIONS");
  if (path == nullptr) return;
  char name[4096], count[32];
  std::snprintf(name, sizeof name, "%s.%d", path, static_cast<int>(getpid()));
  const int length = std::snprintf(count, sizeof count, "%ld\n", made);
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const auto written = write(fd, count, static_cast<std::size_t>(length));
  close(fd);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return Fails() ? nullptr : __libc_malloc(size); }
void* calloc(std::size_t count, std::size_t size) {
  return Fails() ? nullptr : __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  return Fails() ? nullptr : __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  return Fails() ? nullptr : __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  void* aligned = memalign(alignment, size);
  if (aligned == nullptr) return ENOMEM;
  *block = aligned;
  return 0;
}

}  // extern "C"
