/*
 * Sends printer bytes straight to a Windows device through one file handle and turns Windows error
 * codes into the run time's numbers. Open must succeed before WriteByte is called;
 * INVALID_HANDLE_VALUE marks the closed state that Open and Close test. A failure first leaves its
 * wording in failures_, then returns what failures_.Told gives for the number.
 */
#include "platform/windows/printer/DevicePort.h"

#include <cctype>

#include "runtime/ErrorNumbers.h"

namespace morvel {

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

// Windows ends its messages with a full stop and a line break, so "Access is denied.\r\n" becomes
// "access is denied". A code without a message gives "error " and its number.
std::string Reason(DWORD error) {
  char text[256];
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                     MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
  std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  while (!reason.empty() &&
         (std::isspace(static_cast<unsigned char>(reason.back())) || reason.back() == '.')) {
    reason.pop_back();
  }
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

int DevicePort::Open() {
  if (handle_ != INVALID_HANDLE_VALUE) return 0;
  failures_.Forget();
  handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    // Read at once, before another system call can replace it.
    const DWORD error = GetLastError();
    failures_.Because(Reason(error));
    return failures_.Told(OpenError(error));
  }
  // A file on a disk is no printer: it is left as it is.
  if (GetFileType(handle_) == FILE_TYPE_DISK) {
    // Closing also resets the handle; otherwise the next Open would find it set and answer 0 for a
    // disk file.
    Close();
    failures_.Because("not a printer device");
    return failures_.Told(kDeviceUnavailable);
  }
  return 0;
}

int DevicePort::WriteByte(std::uint8_t byte) {
  DWORD written = 0;
  if (!WriteFile(handle_, &byte, 1, &written, nullptr)) {
    const DWORD error = GetLastError();
    failures_.Because(Reason(error));
    return failures_.Told(WriteError(error));
  }
  // WriteFile can succeed without taking the byte, as when a port's own time-out runs out.
  if (written != 1) {
    failures_.Because("the printer took nothing");
    return failures_.Told(kDeviceTimeout);
  }
  return 0;
}

void DevicePort::Close() {
  // A second call does nothing, so the destructor may follow an explicit Close.
  if (handle_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace morvel
