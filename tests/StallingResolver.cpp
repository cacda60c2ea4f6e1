// A name resolver that stalls, loaded with LD_PRELOAD: every getaddrinfo waits 30 seconds
// before it answers, as a resolver whose server has gone does.
#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** found) {
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  for (unsigned left = 30; left > 0;) left = sleep(left);  // a signal does not shorten it
  const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real != nullptr ? real(node, service, hints, found) : EAI_FAIL;
}
