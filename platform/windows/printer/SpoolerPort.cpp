#include "platform/windows/printer/SpoolerPort.h"

// clang-format off
#include "platform/windows/console/Windows.h"
#include <winspool.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cwctype>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/common/PrintedPage.h"
#include "platform/windows/console/Text.h"
#include "runtime/ErrorNumbers.h"

namespace morvel {

// What a call is given and returns, shared by the thread that makes it and the port, which
// may have stopped waiting for it.
struct SpoolerPort::Call {
  std::wstring printer, title;
  std::string bytes;
  bool print = false;  // the whole job, not only a look at the printer
  // The port has stopped waiting: a job not yet handed over is dropped, never finished.
  std::atomic<bool> abandoned{false};
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int error = 0;
  std::string reason;
  bool noDefault = false;  // there is no default printer
};

namespace {

// The spooler's calls, from winspool.drv, loaded by the first thread that needs them: wine's
// spooler asks the print server for its printers as it loads, and a server that does not
// answer holds whatever loads it, which must never be the viewer.
struct SpoolerCalls {
  decltype(&GetDefaultPrinterW) defaultPrinter = nullptr;
  decltype(&OpenPrinterW) openPrinter = nullptr;
  decltype(&GetPrinterW) printerInfo = nullptr;
  decltype(&GetPrinterDriverW) printerDriver = nullptr;
  decltype(&ClosePrinter) closePrinter = nullptr;
};

std::atomic<int> callsRunning{0};

constexpr const char* kNoDefaultPrinter = "there is no default printer";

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
    Find(module, "GetPrinterW", found.printerInfo);
    Find(module, "GetPrinterDriverW", found.printerDriver);
    Find(module, "ClosePrinter", found.closePrinter);
    const bool whole = found.defaultPrinter && found.openPrinter && found.printerInfo &&
                       found.printerDriver && found.closePrinter;
    return whole ? found : SpoolerCalls{};
  }();
  return calls.openPrinter != nullptr ? &calls : nullptr;
}

// `what` failed (where given: "cannot draw the page"), for the system's `cause`.
int Failed(SpoolerPort::Call& call, int error, DWORD cause, const char* what = nullptr) {
  call.error = error;
  call.reason = what != nullptr ? std::string(what) + ": " + Reason(cause) : Reason(cause);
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

// One of the spooler's answers of `level` about `printer`, in memory of its own; empty where
// the spooler does not give it.
template <class Ask>
std::vector<BYTE> Information(Ask ask, DWORD least) {
  DWORD size = 0;
  ask(nullptr, 0, &size);
  if (size < least) return {};
  std::vector<BYTE> info(size);
  if (!ask(info.data(), size, &size)) return {};
  return info;
}

// The printer's port ("PORTPROMPT:", "FILE:", "USB001") and its driver's attributes; none
// where the spooler does not tell them (a spooler older than level 8's).
std::wstring PortOf(const SpoolerCalls& spooler, HANDLE printer) {
  const auto info = Information(
      [&](BYTE* data, DWORD size, DWORD* needed) {
        return spooler.printerInfo(printer, 2, data, size, needed);
      },
      sizeof(PRINTER_INFO_2W));
  if (info.empty()) return {};
  const wchar_t* port = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pPortName;
  return port != nullptr ? port : L"";
}
std::uint32_t DriverAttributes(const SpoolerCalls& spooler, HANDLE printer) {
  const auto info = Information(
      [&](BYTE* data, DWORD size, DWORD* needed) {
        return spooler.printerDriver(printer, nullptr, 8, data, size, needed);
      },
      sizeof(DRIVER_INFO_8W));
  if (info.empty()) return 0;
  return reinterpret_cast<const DRIVER_INFO_8W*>(info.data())->dwPrinterDriverAttributes;
}

constexpr const char* kCannotDraw = "cannot draw the page";

// Where text goes on a printer's page: 10 columns and 6 lines an inch, from the paper's edge.
struct PageGrid {
  explicit PageGrid(HDC dc)
      : dpiX(GetDeviceCaps(dc, LOGPIXELSX)),
        paperLeft(GetDeviceCaps(dc, PHYSICALOFFSETX)),  // the paper's edge is left of 0
        lineHeight(std::max(MulDiv(GetDeviceCaps(dc, LOGPIXELSY), 1, 6), 1)) {}
  // A column's left edge.
  int ColumnX(int column) const { return MulDiv(column, dpiX, 10) - paperLeft; }
  int LineY(int line) const { return line * lineHeight; }

  int dpiX, paperLeft, lineHeight;
};

// Draws `placed`, `pages` pages of it, in the job started on `dc`; stops at the first call
// that fails, which `call` then says.
void DrawPages(HDC dc, const PageGrid& grid, const std::vector<PlacedText>& placed, int pages,
               SpoolerPort::Call& call) {
  std::vector<INT> advances;
  auto next = placed.begin();
  for (int page = 0; page < pages && call.error == 0; ++page) {
    if (StartPage(dc) <= 0) {
      Failed(call, kDeviceIoError, GetLastError(), kCannotDraw);
      return;
    }
    for (; next != placed.end() && next->page == page; ++next) {
      // Each character in its own column, whatever the font's own widths.
      advances.resize(next->text.size());
      for (std::size_t i = 0; i < advances.size(); ++i) {
        const int column = next->column + static_cast<int>(i);
        advances[i] = grid.ColumnX(column + 1) - grid.ColumnX(column);
      }
      if (!ExtTextOutW(dc, grid.ColumnX(next->column), grid.LineY(next->line), 0, nullptr,
                       reinterpret_cast<const wchar_t*>(next->text.data()),
                       static_cast<UINT>(next->text.size()), advances.data())) {
        Failed(call, kDeviceIoError, GetLastError(), kCannotDraw);
        break;
      }
    }
    if (EndPage(dc) <= 0 && call.error == 0) {
      Failed(call, kDeviceIoError, GetLastError(), kCannotDraw);
    }
  }
}

// Draws the print's page (or pages) on the printer `name`, as one job, which reaches the
// spooler whole or not at all.
void Draw(SpoolerPort::Call& call, const std::wstring& name) {
  HDC dc = CreateDCW(L"WINSPOOL", name.c_str(), nullptr, nullptr);
  if (dc == nullptr) {
    Failed(call, kDeviceUnavailable, GetLastError(), "cannot open the printer's driver");
    return;
  }
  const PageGrid grid(dc);
  // A 12-point font, whose characters are a tenth of an inch wide where it is Courier's.
  HFONT font =
      CreateFontW(-MulDiv(12, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                  FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                  FIXED_PITCH | FF_MODERN, L"Courier New");
  HGDIOBJ before = font != nullptr ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_TOP | TA_LEFT | TA_NOUPDATECP);
  const std::vector<PlacedText> placed =
      LayOut(call.bytes, std::max(GetDeviceCaps(dc, VERTRES) / grid.lineHeight, 1));
  const int pages = placed.empty() ? 1 : placed.back().page + 1;
  DOCINFOW document{};
  document.cbSize = sizeof document;
  document.lpszDocName = call.title.c_str();
  if (StartDocW(dc, &document) <= 0) {
    Failed(call, SpoolerError(GetLastError()), GetLastError(),
           "the print spooler did not start the job");
  } else {
    DrawPages(dc, grid, placed, pages, call);
    if (call.error != 0 || call.abandoned) {
      AbortDoc(dc);  // nothing of it reaches the spooler
    } else if (EndDoc(dc) <= 0) {
      Failed(call, SpoolerError(GetLastError()), GetLastError(),
             "the print spooler did not take the job");
    }
  }
  if (before != nullptr) SelectObject(dc, before);
  if (font != nullptr) DeleteObject(font);
  DeleteDC(dc);
}

// Looks the printer up and, where the call prints, draws the print on it.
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
      call.reason = kNoDefaultPrinter;
      call.noDefault = true;
      return;
    }
    name.resize(size - 1);  // without its NUL
  }
  HANDLE printer = nullptr;
  if (!spooler->openPrinter(name.data(), &printer, nullptr)) {
    Failed(call, SpoolerError(GetLastError()), GetLastError());
    return;
  }
  const auto refused =
      RefusedPrinter(name, PortOf(*spooler, printer), DriverAttributes(*spooler, printer));
  spooler->closePrinter(printer);
  if (refused) {
    call.error = kDeviceUnavailable;
    call.reason = *refused;
  } else if (call.print) {
    Draw(call, name);
  }
}

}  // namespace

std::optional<std::string> RefusedPrinter(const std::wstring& name, const std::wstring& port,
                                          std::uint32_t attributes) {
  std::wstring upper = port;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  const std::string quoted = "the printer \"" + Utf8(name) + "\"";
  if (upper == L"PORTPROMPT:" || upper == L"FILE:" ||
      (attributes & (driver::kFile | driver::kVirtual)) != 0) {
    return quoted +
           " saves to a file, and morvel makes no files; choose a printer that prints "
           "on paper";
  }
  if ((attributes & driver::kFax) != 0) {
    return quoted + " sends faxes, and morvel sends none; choose a printer that prints on paper";
  }
  return std::nullopt;
}

SpoolerPort::SpoolerPort(std::wstring printer, std::wstring title, PrintFailures* failures,
                         std::chrono::milliseconds deadline, WhenNone whenNone)
    : printer_(std::move(printer)),
      title_(std::move(title)),
      deadline_(deadline),
      whenNone_(whenNone),
      failures_(failures, "spool:" + Utf8(printer_)) {}

SpoolerPort::~SpoolerPort() = default;

bool SpoolerPort::CallsLeftRunning() { return callsRunning > 0; }

const std::string& SpoolerPort::WhyNone() const {
  static const std::string kNone = kNoDefaultPrinter, kFound;
  return noneChosen_ ? kNone : kFound;
}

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
    return kOutOfMemory;
  }
  std::unique_lock lock(call->mutex);
  if (!call->done.wait_for(lock, deadline_, [&] { return call->finished; })) {
    call->abandoned = true;
    failures_.SetReason(std::string("the print spooler did not ") + what + " within " +
                        Duration(deadline_));
    return kDeviceTimeout;
  }
  noneChosen_ = call->noDefault;
  failures_.SetReason(call->reason);
  return call->error;
}

int SpoolerPort::Open() {
  bytes_.clear();
  noneChosen_ = false;
  try {
    auto call = std::make_shared<Call>();
    call->printer = printer_;
    const int error = Run(std::move(call), "open the printer");
    // No default printer, for a printer chosen for the user: another prints, and nothing
    // failed.
    if (noneChosen_ && whenNone_ == WhenNone::kQuiet) return error;
    return failures_.Result(error);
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
      error = failures_.Result(Run(std::move(call), "take the print"));
    } catch (const std::bad_alloc&) {
      failures_.SetReason("out of memory");
      error = failures_.Result(kOutOfMemory);
    }
  }
  failures_.PrintEnded(error);
}

}  // namespace morvel
