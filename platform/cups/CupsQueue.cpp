/*
 * Sends bytes to a print queue through libcups, behind four C functions. Open connects, looks the
 * destination up and copies its details; the first byte written after that starts a job with one
 * text document, and further bytes go into it until Release finishes it. The connection, the
 * destination and its details are held together from a successful Open until Close. On the C side
 * the queue is a heap object that morvel_cups_open hands to the caller and morvel_cups_close
 * deletes.
 */
#include <cups/cups.h>

#include <cerrno>
#include <new>
#include <string>
#include <string_view>

#include "console/ErrorNumbers.h"
#include "platform/cups/CupsModule.h"

namespace morvel {
namespace {

constexpr int kConnectTimeoutMs = 30000;

// The numbered error for the print service's last answer.
int LastError() {
  switch (cupsLastError()) {
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED: return kPermissionDenied;
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_ERROR_NOT_POSSIBLE: return kDeviceUnavailable;
    case IPP_STATUS_ERROR_TIMEOUT: return kDeviceTimeout;
    // libcups also reports failures on this side of the connection as internal errors, so errno
    // separates lack of memory and a timeout from the rest. It must be read before another call
    // can change it.
    case IPP_STATUS_ERROR_INTERNAL:
      return errno == ENOMEM ? kOutOfMemory : errno == ETIMEDOUT ? kDeviceTimeout : kDeviceIoError;
    default: return kDeviceIoError;
  }
}

int HttpError(http_status_t status) {
  switch (status) {
    case HTTP_STATUS_FORBIDDEN:
    case HTTP_STATUS_UNAUTHORIZED: return kPermissionDenied;
    case HTTP_STATUS_NOT_FOUND:
    case HTTP_STATUS_SERVICE_UNAVAILABLE: return kDeviceUnavailable;
    default: return LastError() == kDeviceIoError ? kDeviceIoError : LastError();
  }
}

}  // namespace

// A queue of the print service. The bytes go into a text job exactly as a device would get
// them; the job is handed over at Release, and the next byte starts a new one.
class CupsQueue {
 public:
  explicit CupsQueue(std::string queue) : queue_(std::move(queue)) {}
  ~CupsQueue() { Close(); }
  // The raw pointers are freed in Close, so a copy would free them twice.
  CupsQueue(const CupsQueue&) = delete;
  CupsQueue& operator=(const CupsQueue&) = delete;

  int Open();
  int WriteByte(unsigned char byte);
  void Release();
  void Close();

 private:
  int StartJob();

  std::string queue_;  // empty: the user's default destination
  http_t* http_ = nullptr;
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  bool jobOpen_ = false;
};

// Expects the three pointers null, since it assigns them without freeing. A failure past the
// connection goes through Close, so no half-open queue is left.
int CupsQueue::Open() {
  // The server the user's settings name, CUPS_SERVER included.
  http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                       kConnectTimeoutMs, nullptr);
  if (http_ == nullptr) return errno == ETIMEDOUT ? kDeviceTimeout : kDeviceUnavailable;
  dest_ = cupsGetNamedDest(http_, queue_.empty() ? nullptr : queue_.c_str(), nullptr);
  int error = 0;
  if (dest_ == nullptr) {
    const int last = LastError();
    // Folds the other causes into one answer: a lookup that ended in kDeviceTimeout, for example,
    // is reported as kDeviceUnavailable.
    error = last == kPermissionDenied || last == kOutOfMemory ? last : kDeviceUnavailable;
  } else {
    const char* accepting =
        cupsGetOption("printer-is-accepting-jobs", dest_->num_options, dest_->options);
    // A destination without this option counts as accepting.
    if (accepting != nullptr && std::string_view(accepting) == "false") error = kDeviceUnavailable;
  }
  if (error == 0) {
    info_ = cupsCopyDestInfo(http_, dest_);
    if (info_ == nullptr) error = LastError();
  }
  if (error != 0) Close();
  return error;
}

int CupsQueue::StartJob() {
  int jobId = 0;
  if (cupsCreateDestJob(http_, dest_, info_, &jobId, "morvel", 0, nullptr) != IPP_STATUS_OK) {
    return LastError();
  }
  // The final 1 marks the job's last document, so finishing it completes the job.
  const http_status_t status =
      cupsStartDestDocument(http_, dest_, info_, jobId, "morvel", CUPS_FORMAT_TEXT, 0, nullptr, 1);
  if (status != HTTP_STATUS_CONTINUE) return HttpError(status);
  jobOpen_ = true;
  return 0;
}

int CupsQueue::WriteByte(unsigned char byte) {
  if (http_ == nullptr) return kDeviceUnavailable;
  if (!jobOpen_) {
    if (const int error = StartJob()) return error;
  }
  const char data = static_cast<char>(byte);
  const http_status_t status = cupsWriteRequestData(http_, &data, 1);
  if (status != HTTP_STATUS_CONTINUE) {
    // Release then skips the failed document, and the next byte starts another job.
    jobOpen_ = false;
    return HttpError(status);
  }
  return 0;
}

void CupsQueue::Release() {
  if (!jobOpen_) return;
  jobOpen_ = false;
  // A failure from here on is the print service's to show; the job has been handed over.
  cupsFinishDestDocument(http_, dest_, info_);
}

void CupsQueue::Close() {
  // Comes first, because finishing the document needs all three pointers still valid.
  Release();
  if (info_ != nullptr) cupsFreeDestInfo(info_);
  if (dest_ != nullptr) cupsFreeDests(1, dest_);
  if (http_ != nullptr) httpClose(http_);
  // Nulled so that the destructor, after a failed Open, finds nothing to free again.
  info_ = nullptr;
  dest_ = nullptr;
  http_ = nullptr;
}

}  // namespace morvel

extern "C" {

struct MorvelCupsQueue {
  morvel::CupsQueue queue;
};

MorvelCupsQueue* morvel_cups_open(const char* queue, int* error) {
  // CupsQueue cannot be copied or moved; the temporary is built directly in the member.
  auto* opened = new (std::nothrow) MorvelCupsQueue{morvel::CupsQueue(queue)};
  if (opened == nullptr) {
    *error = morvel::kOutOfMemory;
    return nullptr;
  }
  *error = opened->queue.Open();
  if (*error != 0) {
    delete opened;
    return nullptr;
  }
  return opened;
}

int morvel_cups_write(MorvelCupsQueue* queue, unsigned char byte) {
  return queue->queue.WriteByte(byte);
}

void morvel_cups_release(MorvelCupsQueue* queue) { queue->queue.Release(); }

void morvel_cups_close(MorvelCupsQueue* queue) { delete queue; }
}
