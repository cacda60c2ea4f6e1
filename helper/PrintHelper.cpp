#include <cups/cups.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <new>
#include <string>
#include <string_view>

#include "platform/printer/PrintHelperProtocol.h"
#include "runtime/ErrorNumbers.h"

namespace morvel {
namespace {

// A server that does not answer in time ends the request, and with it the print.
int GiveUp(http_t*, void*) { return 0; }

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
// them; the job is handed over at Release or cancelled at Cancel, and the next byte starts a
// new one. Each call that fails gives the error's number, and Reason() says it in words.
class CupsQueue {
 public:
  CupsQueue(std::string queue, std::string title)
      : queue_(std::move(queue)), title_(std::move(title)) {}
  ~CupsQueue() { Close(); }
  CupsQueue(const CupsQueue&) = delete;
  CupsQueue& operator=(const CupsQueue&) = delete;

  int Open();
  int Write(const char* bytes, std::size_t length);
  int Release();
  void Cancel();
  void Close();
  const std::string& Reason() const { return reason_; }

 private:
  int StartJob();
  // `error`, with `what` and the print service's own words for it as the reason.
  int Failed(int error, const std::string& what);

  std::string queue_;  // empty: the user's default destination
  std::string title_;  // of each job
  http_t* http_ = nullptr;
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  int jobId_ = 0;
  bool jobOpen_ = false;
  std::string reason_;
};

int CupsQueue::Failed(int error, const std::string& what) {
  const char* words = cupsLastErrorString();
  reason_ = words != nullptr && *words != '\0' ? what + ": " + words : what;
  return error;
}

int CupsQueue::Open() {
  // The server the user's settings name, CUPS_SERVER included.
  http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                       print_helper::kRequestTimeoutMs, nullptr);
  if (http_ == nullptr) {
    const int error = errno;
    // A local socket is its path; a host is named with its port.
    const std::string server = cupsServer();
    reason_ = "cannot reach the print service at " + server +
              (server.starts_with("/") ? "" : ":" + std::to_string(ippPort()));
    return error == ETIMEDOUT ? kDeviceTimeout : kDeviceUnavailable;
  }
  httpSetTimeout(http_, print_helper::kRequestTimeoutMs / 1000.0, GiveUp, nullptr);
  dest_ = cupsGetNamedDest(http_, queue_.empty() ? nullptr : queue_.c_str(), nullptr);
  int error = 0;
  if (dest_ == nullptr) {
    const int last = LastError();
    if (last == kPermissionDenied || last == kOutOfMemory) {
      error = Failed(last, "the print service refused");
    } else {
      error = kDeviceUnavailable;
      reason_ = queue_.empty() ? "the print service has no default queue"
                               : "the print service has no queue " + queue_;
    }
  } else {
    const char* accepting =
        cupsGetOption("printer-is-accepting-jobs", dest_->num_options, dest_->options);
    if (accepting != nullptr && std::string_view(accepting) == "false") {
      error = kDeviceUnavailable;
      reason_ = std::string("the queue ") + dest_->name + " does not take jobs";
    }
  }
  if (error == 0) {
    info_ = cupsCopyDestInfo(http_, dest_);
    if (info_ == nullptr) error = Failed(LastError(), "the print service failed");
  }
  if (error != 0) Close();
  return error;
}

int CupsQueue::StartJob() {
  jobId_ = 0;
  if (cupsCreateDestJob(http_, dest_, info_, &jobId_, title_.c_str(), 0, nullptr) !=
      IPP_STATUS_OK) {
    return Failed(LastError(), "the print service refused the job");
  }
  const http_status_t status = cupsStartDestDocument(http_, dest_, info_, jobId_, title_.c_str(),
                                                     CUPS_FORMAT_TEXT, 0, nullptr, 1);
  if (status != HTTP_STATUS_CONTINUE) {
    return Failed(HttpError(status), "the print service refused the job");
  }
  jobOpen_ = true;
  return 0;
}

int CupsQueue::Write(const char* bytes, std::size_t length) {
  if (http_ == nullptr) {
    reason_ = "the print service has gone";
    return kDeviceUnavailable;
  }
  if (!jobOpen_) {
    if (const int error = StartJob()) return error;
  }
  const http_status_t status = cupsWriteRequestData(http_, bytes, length);
  if (status != HTTP_STATUS_CONTINUE) {
    jobOpen_ = false;
    return Failed(HttpError(status), "the print service broke off the job");
  }
  return 0;
}

int CupsQueue::Release() {
  if (!jobOpen_) return 0;
  jobOpen_ = false;
  jobId_ = 0;
  // Once the print service has said yes, the job is its own to print.
  if (cupsFinishDestDocument(http_, dest_, info_) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    return Failed(LastError(), "the print service did not take the job");
  }
  return 0;
}

void CupsQueue::Cancel() {
  if (jobId_ == 0) return;
  const int jobId = jobId_;
  jobId_ = 0;
  jobOpen_ = false;
  // The document's request is cut off where it stands; the job is cancelled on a connection of
  // its own, so that the print service never prints it.
  httpClose(http_);
  http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                       print_helper::kRequestTimeoutMs, nullptr);
  if (http_ == nullptr) return;
  httpSetTimeout(http_, print_helper::kRequestTimeoutMs / 1000.0, GiveUp, nullptr);
  cupsCancelDestJob(http_, dest_, jobId);
}

void CupsQueue::Close() {
  if (info_ != nullptr) cupsFreeDestInfo(info_);
  if (dest_ != nullptr) cupsFreeDests(1, dest_);
  if (http_ != nullptr) httpClose(http_);
  info_ = nullptr;
  dest_ = nullptr;
  http_ = nullptr;
}

namespace {

void Answer(unsigned char byte) { [[maybe_unused]] auto written = write(1, &byte, 1); }

// The error's number and its reason, in one write: the viewer reads them together.
void AnswerError(int error, const std::string& reason) {
  std::string answer(1, static_cast<char>(error));
  answer += reason.substr(0, 255);
  [[maybe_unused]] auto written = write(1, answer.data(), answer.size());
}

// The terminal is the viewer's: a server that wants a password gets none, and the request
// fails as forbidden, rather than a prompt on the viewer's screen.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

}  // namespace
}  // namespace morvel

int main(int argc, char** argv) {
  using namespace morvel;
  std::signal(SIGPIPE, SIG_IGN);  // a viewer that has gone shows as EPIPE
  cupsSetPasswordCB2(NoPassword, nullptr);
  CupsQueue queue(argc > 1 ? argv[1] : "", argc > 2 && *argv[2] != '\0' ? argv[2] : "morvel");
  if (const int error = queue.Open()) {
    AnswerError(error, queue.Reason());
    return error;
  }
  Answer(print_helper::kReady);
  // The printer's bytes in, to the job, and the viewer's words among them.
  bool escaped = false;  // the last byte read was kEscape
  unsigned char in[4096];
  char bytes[sizeof in];
  for (;;) {
    const ssize_t n = read(0, in, sizeof in);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::size_t length = 0;
    int error = 0;
    for (ssize_t i = 0; i < n && error == 0; ++i) {
      const unsigned char byte = in[i];
      if (!escaped && byte == print_helper::kEscape) {
        escaped = true;
        continue;
      }
      if (escaped && byte != print_helper::kEscape) {  // a word
        escaped = false;
        if (byte != print_helper::kPrintComplete) continue;
        if (length > 0) error = queue.Write(bytes, length);
        length = 0;
        if (error == 0) error = queue.Release();
        if (error == 0) Answer(print_helper::kReady);  // handed over
        continue;
      }
      escaped = false;
      bytes[length++] = static_cast<char>(byte);
    }
    if (error == 0 && length > 0) error = queue.Write(bytes, length);
    if (error != 0) {
      queue.Cancel();
      AnswerError(error, queue.Reason());
      return error;
    }
  }
  // The input has ended: a print still going was cut short, and is never printed.
  queue.Cancel();
  queue.Close();
  return 0;
}
