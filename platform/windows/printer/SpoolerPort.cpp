#include "platform/windows/printer/SpoolerPort.h"

// clang-format off
#include "platform/windows/console/Windows.h"
#include <winspool.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/windows/console/Text.h"
#include "platform/windows/printer/DevicePort.h"
#include "runtime/ErrorNumbers.h"

namespace morvel {

// What a call is given and gives back, shared by the thread that makes it and the port, which
// may have stopped waiting for it.
struct SpoolerPort::Call {
  std::wstring printer, title;
  std::string bytes;
  bool print = false;  // the whole job, not only a look at the printer
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int error = 0;
  std::string reason;
};

namespace {

// The spooler's calls, from winspool.drv, loaded by the first thread that needs them: wine's
// spooler asks the print server for its printers as it loads, and a server that does not
// answer holds whatever loads it, which must never be the viewer.
struct SpoolerCalls {
  decltype(&GetDefaultPrinterW) defaultPrinter = nullptr;
  decltype(&OpenPrinterW) openPrinter = nullptr;
  decltype(&StartDocPrinterW) startDoc = nullptr;
  decltype(&StartPagePrinter) startPage = nullptr;
  decltype(&WritePrinter) write = nullptr;
  decltype(&EndPagePrinter) endPage = nullptr;
  decltype(&EndDocPrinter) endDoc = nullptr;
  decltype(&AbortPrinter) abort = nullptr;
  decltype(&ClosePrinter) closePrinter = nullptr;
  decltype(&GetPrinterDriverW) printerDriver = nullptr;
};

std::atomic<int> callsRunning{0};

template <class Function>
void Find(HMODULE module, const char* name, Function& function) {
  // Through void (*)(), the one function type any other may be cast from.
  function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The calls, or null where the spooler cannot be loaded.
const SpoolerCalls* Calls() {
  static const SpoolerCalls calls = [] {
    SpoolerCalls found;
    // From the system's folder only, never from the program's (a download folder, where a
    // planted winspool.drv would run).
    HMODULE module = LoadLibraryExW(L"winspool.drv", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A Windows 7 without its update cannot search the system's folder alone: the full path.
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
      wchar_t path[MAX_PATH];
      const UINT length = GetSystemDirectoryW(path, MAX_PATH);
      constexpr std::wstring_view kName = L"\\winspool.drv";
      if (length > 0 && length + kName.size() < MAX_PATH) {
        kName.copy(path + length, kName.size());
        path[length + kName.size()] = L'\0';
        module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
      }
    }
    if (module == nullptr) return found;
    Find(module, "GetDefaultPrinterW", found.defaultPrinter);
    Find(module, "OpenPrinterW", found.openPrinter);
    Find(module, "StartDocPrinterW", found.startDoc);
    Find(module, "StartPagePrinter", found.startPage);
    Find(module, "WritePrinter", found.write);
    Find(module, "EndPagePrinter", found.endPage);
    Find(module, "EndDocPrinter", found.endDoc);
    Find(module, "AbortPrinter", found.abort);
    Find(module, "ClosePrinter", found.closePrinter);
    Find(module, "GetPrinterDriverW", found.printerDriver);
    const bool whole = found.defaultPrinter && found.openPrinter && found.startDoc &&
                       found.startPage && found.write && found.endPage && found.endDoc &&
                       found.abort && found.closePrinter && found.printerDriver;
    return whole ? found : SpoolerCalls{};
  }();
  return calls.openPrinter != nullptr ? &calls : nullptr;
}

int Failed(SpoolerPort::Call& call, int error, DWORD cause) {
  call.error = error;
  call.reason = Reason(cause);
  return error;
}

int SpoolerError(DWORD cause) {
  switch (cause) {
    case ERROR_ACCESS_DENIED: return kPermissionDenied;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return kOutOfMemory;
    default: return kDeviceUnavailable;  // no such printer, a queue that takes no jobs
  }
}

// The attributes of the printer's driver; none where the spooler does not tell them (a
// spooler older than level 8), which is taken as a printer of plain text, as before them.
std::uint32_t DriverAttributes(const SpoolerCalls& spooler, HANDLE printer) {
  DWORD size = 0;
  spooler.printerDriver(printer, nullptr, 8, nullptr, 0, &size);
  if (size < sizeof(DRIVER_INFO_8W)) return 0;
  std::vector<BYTE> info(size);
  if (!spooler.printerDriver(printer, nullptr, 8, info.data(), size, &size)) return 0;
  return reinterpret_cast<const DRIVER_INFO_8W*>(info.data())->dwPrinterDriverAttributes;
}

// Opens the printer, and where the call prints, sends its bytes as one RAW job.
void Make(SpoolerPort::Call& call) {
  const SpoolerCalls* spooler = Calls();
  if (spooler == nullptr) {
    Failed(call, kDeviceUnavailable, GetLastError());
    return;
  }
  std::wstring name = call.printer;
  if (name.empty()) {
    DWORD size = 0;
    spooler->defaultPrinter(nullptr, &size);
    name.resize(size);
    if (size == 0 || !spooler->defaultPrinter(name.data(), &size)) {
      call.error = kDeviceUnavailable;
      call.reason = "there is no default printer";
      return;
    }
    name.resize(size - 1);  // without its NUL
  }
  HANDLE printer = nullptr;
  if (!spooler->openPrinter(name.data(), &printer, nullptr)) {
    Failed(call, SpoolerError(GetLastError()), GetLastError());
    return;
  }
  if (!TakesPlainText(DriverAttributes(*spooler, printer))) {
    call.error = kDeviceUnavailable;
    call.reason = Utf8(name) + " takes no plain text";
  } else if (call.print) {
    DOC_INFO_1W document{call.title.data(), nullptr, const_cast<wchar_t*>(L"RAW")};
    if (spooler->startDoc(printer, 1, reinterpret_cast<BYTE*>(&document)) == 0) {
      Failed(call, SpoolerError(GetLastError()), GetLastError());
    } else {
      DWORD written = 0;
      const bool sent = spooler->startPage(printer) &&
                        spooler->write(printer, call.bytes.data(),
                                       static_cast<DWORD>(call.bytes.size()), &written) &&
                        written == call.bytes.size() && spooler->endPage(printer);
      if (!sent) {
        Failed(call, kDeviceIoError, GetLastError());
        spooler->abort(printer);
      } else if (!spooler->endDoc(printer)) {
        Failed(call, SpoolerError(GetLastError()), GetLastError());
        spooler->abort(printer);
      }
    }
  }
  spooler->closePrinter(printer);
}

}  // namespace

SpoolerPort::SpoolerPort(std::wstring printer, std::wstring title, PrintFailures* failures,
                         std::chrono::milliseconds deadline)
    : printer_(std::move(printer)),
      title_(std::move(title)),
      deadline_(deadline),
      failures_(failures) {}

SpoolerPort::~SpoolerPort() = default;

bool SpoolerPort::CallsLeftRunning() { return callsRunning > 0; }

int SpoolerPort::Run(std::shared_ptr<Call> call, const char* what) {
  try {
    ++callsRunning;
    std::thread([call] {
      Make(*call);
      --callsRunning;
      std::lock_guard lock(call->mutex);
      call->finished = true;
      call->done.notify_all();
    }).detach();
  } catch (const std::exception&) {  // no thread to be had
    --callsRunning;
    failures_.SetReason("cannot start a thread for the print spooler");
    return failures_.Result(kOutOfMemory);
  }
  std::unique_lock lock(call->mutex);
  if (!call->done.wait_for(lock, deadline_, [&] { return call->finished; })) {
    failures_.SetReason(std::string("the print spooler did not ") + what + " within " +
                        Duration(deadline_));
    return failures_.Result(kDeviceTimeout);
  }
  failures_.SetReason(call->reason);
  return failures_.Result(call->error);
}

int SpoolerPort::Open() {
  bytes_.clear();
  try {
    auto call = std::make_shared<Call>();
    call->printer = printer_;
    return Run(std::move(call), "open the printer");
  } catch (const std::bad_alloc&) {
    failures_.SetReason("out of memory");
    return failures_.Result(kOutOfMemory);
  }
}

int SpoolerPort::WriteByte(std::uint8_t byte) {
  try {
    bytes_ += static_cast<char>(byte);
    return 0;
  } catch (const std::bad_alloc&) {
    failures_.SetReason("out of memory");
    return failures_.Result(kOutOfMemory);
  }
}

void SpoolerPort::EndPrint(int error) {
  std::string bytes = std::move(bytes_);
  bytes_.clear();
  if (error == 0 && !bytes.empty()) {
    try {
      auto call = std::make_shared<Call>();
      call->printer = printer_;
      call->title = title_;
      call->bytes = std::move(bytes);
      call->print = true;
      error = Run(std::move(call), "take the print");
    } catch (const std::bad_alloc&) {
      failures_.SetReason("out of memory");
      error = failures_.Result(kOutOfMemory);
    }
  }
  failures_.PrintEnded(error);
}

}  // namespace morvel
