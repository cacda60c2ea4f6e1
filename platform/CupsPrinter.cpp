/*
 * Sends printer bytes to a CUPS queue through four C functions looked up at run time in a shared
 * module, so the program can run without it. Open stores the queue handle that the other calls
 * pass back to the module; while it is null, WriteByte reports an unavailable device. A written
 * byte starts the idle clock behind ReleaseDue, and Release or Close stops it.
 */
#include "platform/CupsPrinter.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "console/ErrorNumbers.h"
#include "platform/cups/CupsModule.h"

namespace morvel {
namespace {

// Where the module is: beside the program in the build tree, or where it is installed.
std::string ProgramDirectory() {
  char path[PATH_MAX];
  // readlink adds no terminating null, so the string is built from the returned length:
  // /opt/m/morvel yields /opt/m.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.find_last_of('/'));
}

}  // namespace

struct CupsPrinter::Module {
  decltype(&morvel_cups_open) open = nullptr;
  decltype(&morvel_cups_write) write = nullptr;
  decltype(&morvel_cups_release) release = nullptr;
  decltype(&morvel_cups_close) close = nullptr;
};

const CupsPrinter::Module* CupsPrinter::LoadModule() {
  // Runs once per process, so a failed load is remembered too and not tried again.
  static const Module module = [] {
    Module m;
    const std::string directory = ProgramDirectory();
    void* handle = nullptr;
    for (const char* relative : {"/" MORVEL_MODULE_DIR "/morvel-cups.so", "/morvel-cups.so"}) {
      if (directory.empty()) break;
      handle = dlopen((directory + relative).c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle != nullptr) break;
    }
    if (handle == nullptr) return m;
    m.open = reinterpret_cast<decltype(m.open)>(dlsym(handle, "morvel_cups_open"));
    m.write = reinterpret_cast<decltype(m.write)>(dlsym(handle, "morvel_cups_write"));
    m.release = reinterpret_cast<decltype(m.release)>(dlsym(handle, "morvel_cups_release"));
    m.close = reinterpret_cast<decltype(m.close)>(dlsym(handle, "morvel_cups_close"));
    // All four or none: one missing symbol empties the table, so testing open alone is enough.
    if (!m.open || !m.write || !m.release || !m.close) m = Module{};
    return m;
  }();
  return module.open != nullptr ? &module : nullptr;
}

int CupsPrinter::Open() {
  const Module* module = LoadModule();
  if (module == nullptr) return kDeviceUnavailable;  // no print service support installed
  int error = 0;
  open_ = module->open(queue_.c_str(), &error);
  return open_ != nullptr ? 0 : (error != 0 ? error : kDeviceUnavailable);
}

int CupsPrinter::WriteByte(std::uint8_t byte) {
  if (open_ == nullptr) return kDeviceUnavailable;
  // A non-null open_ can only have come from the module, so LoadModule does not return null here.
  const int error = LoadModule()->write(open_, byte);
  if (error == 0) {
    spooling_ = true;
    lastByte_ = Clock::now();
  }
  return error;
}

std::optional<PrinterConnection::Clock::time_point> CupsPrinter::ReleaseDue() const {
  if (!spooling_) return std::nullopt;
  return lastByte_ + kReleaseAfter;
}

void CupsPrinter::Release() {
  if (open_ == nullptr || !spooling_) return;
  // The queue stays open; the next byte written sets this again and gives a new due time.
  spooling_ = false;
  LoadModule()->release(open_);
}

void CupsPrinter::Close() {
  if (open_ == nullptr) return;
  LoadModule()->close(open_);
  open_ = nullptr;
  spooling_ = false;
}

}  // namespace morvel
