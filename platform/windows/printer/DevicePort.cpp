#include "platform/windows/printer/DevicePort.h"

#include <memory>
#include <new>

#include "runtime/ErrorNumbers.h"

namespace morvel {
namespace {

// The run time's error for a Windows error of opening a printer, and of writing to one.
int OpenError(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT: return kPermissionDenied;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return kOutOfMemory;
    default: return kDeviceUnavailable;  // not found, no such device, and the like
  }
}

// An unlisted code is an I/O error here, where OpenError calls it an unavailable device: by now
// the device has been opened.
int WriteError(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_OUT_OF_PAPER: return kOutOfPaper;
    case ERROR_NOT_READY:
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT: return kDeviceTimeout;
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE: return kDeviceFault;
    case ERROR_ACCESS_DENIED: return kPermissionDenied;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return kOutOfMemory;
    case ERROR_INVALID_HANDLE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return kDeviceUnavailable;
    default: return kDeviceIoError;
  }
}

// How long a cancelled write may take to end.
constexpr DWORD kCancelWait = 1000;

// Whether the device is the console, by whatever name it was opened (CON, CONOUT$, CON., C:\CON,
// \\?\CON and the rest): a character device whose handle takes the console's own writes. An
// empty one tells, and writes nothing.
bool IsConsole(HANDLE printer) {
  if (GetFileType(printer) != FILE_TYPE_CHAR) return false;
  DWORD written = 0;
  return WriteConsoleW(printer, L"", 0, &written, nullptr) != 0;
}

}  // namespace

int DevicePort::Open() {
  if (handle_ != INVALID_HANDLE_VALUE) return 0;
  print_.Failures().ClearReason();
  // Overlapped, so that a write can be given up at its deadline.
  handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    print_.Failures().SetReason(Reason(error));
    return print_.Failures().Result(OpenError(error));
  }
  // A file on a disk is no printer: it is left as it is.
  if (GetFileType(handle_) == FILE_TYPE_DISK) {
    Close();
    print_.Failures().SetReason("not a printer device");
    return print_.Failures().Result(kDeviceUnavailable);
  }
  print_.SetOnScreen(IsConsole(handle_));
  written_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (written_ == nullptr) {
    const DWORD error = GetLastError();
    Close();
    print_.Failures().SetReason(Reason(error));
    return print_.Failures().Result(kOutOfMemory);
  }
  // A serial line waits for ever by default; its own time-out is the deadline.
  DCB line{};
  line.DCBlength = sizeof line;
  if (GetCommState(handle_, &line)) {
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(print_.Deadlines().Byte().count());
    SetCommTimeouts(handle_, &timeouts);
  }
  return 0;
}

void DevicePort::EndPrint(int error) { print_.End(error); }

int DevicePort::WriteByte(std::uint8_t byte) {
  PortFailures& failures = print_.Failures();
  const std::chrono::milliseconds wait = print_.Deadlines().NextByte();
  if (wait.count() == 0) return TimedOut();
  // The byte and its OVERLAPPED are the write's until it ends: a write that a cancel does not
  // end (a driver may ignore it) keeps them, the event and the handle for good.
  std::unique_ptr<PendingWrite> write(new (std::nothrow) PendingWrite);
  if (!write) {
    failures.SetReason("out of memory");
    return failures.Result(kOutOfMemory);
  }
  write->byte = byte;
  const WriteEnd end = WriteWithin(std::move(write), wait);
  if (end.error != 0) {
    failures.SetReason(Reason(end.error));
    return failures.Result(WriteError(end.error));
  }
  if (end.abandoned || end.written != 1) return TimedOut();
  print_.ByteTaken();
  return 0;
}

DevicePort::WriteEnd DevicePort::WriteWithin(std::unique_ptr<PendingWrite> write,
                                             std::chrono::milliseconds wait) {
  write->overlapped.hEvent = written_;
  ResetEvent(written_);
  WriteEnd end;
  if (WriteFile(handle_, &write->byte, 1, nullptr, &write->overlapped)) {
    if (!GetOverlappedResult(handle_, &write->overlapped, &end.written, FALSE)) end.written = 0;
    return end;
  }
  end.error = GetLastError();
  if (end.error == ERROR_IO_PENDING) {
    if (WaitForSingleObject(written_, static_cast<DWORD>(wait.count())) != WAIT_OBJECT_0) {
      CancelIoEx(handle_, &write->overlapped);
      if (WaitForSingleObject(written_, kCancelWait) != WAIT_OBJECT_0) {
        write.release();  // left to the write that never ends
        written_ = nullptr;
        handle_ = INVALID_HANDLE_VALUE;
        return {.abandoned = true};
      }
    }
    end.error =
        GetOverlappedResult(handle_, &write->overlapped, &end.written, FALSE) ? 0 : GetLastError();
  }
  if (end.error == ERROR_OPERATION_ABORTED) return {};  // cancelled at the deadline
  return end;
}

int DevicePort::TimedOut() {
  print_.Failures().SetReason(print_.Deadlines().Missed());
  return print_.Failures().Result(kDeviceTimeout);
}

void DevicePort::Close() {
  if (written_ != nullptr) {
    CloseHandle(written_);
    written_ = nullptr;
  }
  if (handle_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace morvel
