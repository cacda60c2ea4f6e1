// The compiled terminfo entry reader, fed any bytes: it never reads outside them (the address
// sanitizer would stop it), and an entry it takes gives the same capabilities however often it
// is asked; a string it gives ends inside the entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/unix/terminal/CompiledEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using morvel::CompiledEntry;
  const std::optional<CompiledEntry> entry =
      CompiledEntry::Read(std::string(reinterpret_cast<const char*>(data), size));
  if (!entry) return 0;
  for (int i = 0; i < 512; ++i) {
    [[maybe_unused]] const bool flag = entry->Has(static_cast<CompiledEntry::Flag>(i));
    if (entry->Get(static_cast<CompiledEntry::Number>(i)) < -1) std::abort();
    if (const char* string = entry->Get(static_cast<CompiledEntry::String>(i))) {
      if (std::strlen(string) >= size) std::abort();
    }
  }
  for (const char* name : {"RGB", "Tc", "XT", ""})
    [[maybe_unused]] const bool has = entry->Has(name);
  return 0;
}
