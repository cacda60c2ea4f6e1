#include <cups/cups.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/unix/printer/PrintHelperProtocol.h"
#include "runtime/ErrorNumbers.h"

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The time limit of an exchange, as a reason says it: "within 3 seconds".
std::string WithinTheLimit() {
  return "within " + std::to_string(print_helper::kRequestTimeoutMs / 1000) + " seconds";
}

// How a print server that did not answer in time is reported.
std::string Silent() { return "the print service did not answer " + WithinTheLimit(); }

// A queue's name as the user reads it in a line: in quotes, so that a blank is seen.
std::string Quoted(const std::string& name) { return '"' + name + '"'; }

// The exchange with the print server under way, and its time limit: one object, which only
// TimeLimit writes (and Connect through it, with the connection to watch); libcups's GiveUp and
// the alarm read it. libcups asks GiveUp when a wait on the server has gone on for the
// connection's timeout; past the limit the request ends. A server that keeps trickling bytes
// never makes libcups ask: for that, the alarm at the limit shuts the connection down, and
// where libcups still waits somewhere else (a connection being made, a name being looked up, a
// connection of its own), the helper replies that the print service did not answer, and ends,
// at once where there was no connection to shut, else half a second later.
struct Exchange {
  Clock::time_point limit = Clock::time_point::max();
  volatile std::sig_atomic_t socket = -1;  // the connection the alarm shuts, once there is one
  volatile std::sig_atomic_t shut = 0;     // the alarm has shut it
  char lateReply[1 + print_helper::kLongestReason];  // made by the protocol's encoder
  std::size_t lateReplyLength = 0;
};
Exchange exchange;

int GiveUp(http_t*, void*) { return Clock::now() < exchange.limit ? 1 : 0; }

void OnAlarm(int) {
  if (exchange.shut == 0 && exchange.socket >= 0) {
    exchange.shut = 1;
    shutdown(exchange.socket, SHUT_RDWR);
    constexpr itimerval kGrace{{0, 0}, {0, 500000}};
    setitimer(ITIMER_REAL, &kGrace, nullptr);
    return;
  }
  [[maybe_unused]] auto written = write(1, exchange.lateReply, exchange.lateReplyLength);
  _exit(kDeviceTimeout);
}

// libcups reads a response's collections by recursion, one level of the stack a level of
// nesting: a server's response nested some ten thousand deep ends its stack. While libcups reads
// a response, such a fault (taken on a stack of its own) is reported as the response's, and the
// helper ends; anywhere else a fault is the crash it is.
volatile std::sig_atomic_t talkingToServer = 0;
char unreadableReply[1 + print_helper::kLongestReason];  // made before any fault can come
std::size_t unreadableReplyLength = 0;

void OnFault(int signal) {
  if (talkingToServer != 0) {
    [[maybe_unused]] auto written = write(1, unreadableReply, unreadableReplyLength);
    _exit(kDeviceIoError);
  }
  std::signal(signal, SIG_DFL);
  raise(signal);
}

// Marks libcups's exchange with the server, for OnFault: where it sends a request it may read
// a response too.
class TalkingToServer {
 public:
  TalkingToServer() { talkingToServer = 1; }
  ~TalkingToServer() { talkingToServer = 0; }
  TalkingToServer(const TalkingToServer&) = delete;
  TalkingToServer& operator=(const TalkingToServer&) = delete;
};

// The fault's own stack, for a fault of the stack running out, and the reply it gives.
void GuardAgainstFaults() {
  unreadableReplyLength = print_helper::EncodeError(
      kDeviceIoError, "the print service's answer is nested too deeply, or malformed",
      unreadableReply);
  static char faultStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = faultStack;
  stack.ss_size = sizeof faultStack;
  sigaltstack(&stack, nullptr);
  struct sigaction fault {};
  fault.sa_handler = OnFault;
  sigemptyset(&fault.sa_mask);
  fault.sa_flags = SA_ONSTACK;
  sigaction(SIGSEGV, &fault, nullptr);
  sigaction(SIGBUS, &fault, nullptr);
}

// One exchange with the print server, within kRequestTimeoutMs; the alarm is off again when it
// goes. The one writer of `exchange`.
class TimeLimit {
 public:
  TimeLimit() {
    constexpr milliseconds kBudget{print_helper::kRequestTimeoutMs};
    exchange.limit = Clock::now() + kBudget;
    exchange.shut = 0;
    exchange.socket = -1;
    exchange.lateReplyLength =
        print_helper::EncodeError(kDeviceTimeout, Silent(), exchange.lateReply);
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(kBudget.count() / 1000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(kBudget.count() % 1000 * 1000);
    setitimer(ITIMER_REAL, &timer, nullptr);
  }
  ~TimeLimit() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    exchange.socket = -1;
    exchange.limit = Clock::time_point::max();
  }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

  static bool Passed() { return Clock::now() >= exchange.limit || exchange.shut != 0; }
  static milliseconds Left() {
    return std::chrono::duration_cast<milliseconds>(exchange.limit - Clock::now());
  }
  // The connection the alarm shuts down at the limit.
  static void Watch(int socket) { exchange.socket = socket; }
};

// A connection to the server the user's settings name (CUPS_SERVER included), bounded by the
// time limit under way; null where there is none.
http_t* Connect() {
  const auto left = TimeLimit::Left().count();
  if (left <= 0) return nullptr;
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              static_cast<int>(left), nullptr);
  if (http == nullptr) return nullptr;
  // libcups waits for the rest of a response that has begun for the timeout alone, without
  // asking GiveUp: a timeout shorter than the exchange's time would end it at the first pause
  // in the server's bytes. So the timeout is all the time left; GiveUp is asked when it passes,
  // and the alarm ends the exchange at the limit whatever libcups is waiting for.
  httpSetTimeout(http, static_cast<double>(left) / 1000.0, GiveUp, nullptr);
  TimeLimit::Watch(httpGetFd(http));
  return http;
}

// The numbered error for the print service's last response.
int LastError() {
  if (TimeLimit::Passed()) return kDeviceTimeout;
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
    default: return kDeviceIoError;
  }
}

// What the server's HTTP response to the last request says went wrong, where it says something
// the print service's own status hides (libcups reports each of them as a missing queue, or
// as no word about the job): it asks for a password, which the helper has none of (the
// terminal is the viewer's), or for encryption it could not be given; it sends the helper
// elsewhere, which the helper does not follow; it answers with an HTTP error; it closes the
// connection without an answer; or it answers something that is not HTTP, or not IPP.
struct Trouble {
  int error = 0;
  std::string reason;
};
Trouble TroubleInResponse(http_t* http) {
  const http_status_t status = httpGetStatus(http);
  // The status with libcups's words for it, where it has any.
  const std::string_view words = httpStatus(status);
  const std::string answered = "the print service answered " +
                               std::to_string(static_cast<int>(status)) +
                               (words != "Unknown" ? " " + std::string(words) : "");
  switch (status) {
    case HTTP_STATUS_CONTINUE:
    case HTTP_STATUS_OK: return {};
    case HTTP_STATUS_UNAUTHORIZED:
    case HTTP_STATUS_CUPS_AUTHORIZATION_CANCELED:
      return {kPermissionDenied,
              "the print service asks for a password, which morvel cannot give; a queue that "
              "takes jobs without one prints"};
    case HTTP_STATUS_UPGRADE_REQUIRED:
      return {kPermissionDenied,
              "the print service asks for an encrypted connection, and none could be made"};
    case HTTP_STATUS_FORBIDDEN: return {kPermissionDenied, answered};
    case HTTP_STATUS_ERROR:
      if (TimeLimit::Passed()) return {};  // reported as the silence it is
      switch (httpError(http)) {
        // A response came that libcups could not read as IPP.
        case EINVAL:
          return {kDeviceIoError, "the print service answered something that is not IPP"};
        case EPIPE:
        case ECONNRESET:
          return {kDeviceUnavailable, "the print service closed the connection without an answer"};
        // Bytes came that are no HTTP response at all.
        case 0: return {kDeviceIoError, "the print service answered something that is not HTTP"};
        default: return {};  // a connection that failed is reported as that
      }
    default: break;
  }
  if (status >= HTTP_STATUS_MULTIPLE_CHOICES && status < HTTP_STATUS_BAD_REQUEST) {
    const char* location = httpGetField(http, HTTP_FIELD_LOCATION);
    return {kDeviceUnavailable, answered +
                                    (location != nullptr && *location != '\0'
                                         ? std::string(", sending morvel to ") + location
                                         : std::string()) +
                                    ", which morvel does not follow"};
  }
  if (status >= HTTP_STATUS_BAD_REQUEST) {
    const bool broken =
        status >= HTTP_STATUS_SERVER_ERROR && status != HTTP_STATUS_SERVICE_UNAVAILABLE;
    return {broken ? kDeviceIoError : kDeviceUnavailable, answered};
  }
  return {};
}

// One request of the server's before any other, which libcups sends once and never again:
// the server's HTTP trouble, if it has any, reported at once (libcups's own lookup sends its
// request again and again to a server that redirects it, until the time limit).
Trouble FirstRequest(http_t* http) {
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  http_status_t status = HTTP_STATUS_ERROR;
  {
    const TalkingToServer talking;
    status = cupsSendRequest(http, request, "/", ippLength(request));
    if (status == HTTP_STATUS_CONTINUE) ippDelete(cupsGetResponse(http, "/"));
  }
  ippDelete(request);
  return TroubleInResponse(http);
}

}  // namespace

// A queue of the print service. Each print goes to it as one text job, exactly as a device
// would get the bytes, or not at all. Each call that fails gives the error's number, and
// Reason() says it in words.
class CupsQueue {
 public:
  CupsQueue(std::string queue, std::string title)
      : queue_(std::move(queue)), title_(std::move(title)) {}
  CupsQueue(const CupsQueue&) = delete;
  CupsQueue& operator=(const CupsQueue&) = delete;

  // Finds the queue and whether it takes jobs.
  int Open();
  // `document` as one job, taken by the print service once this returns 0.
  int Print(std::string_view document);
  const std::string& Reason() const { return reason_; }

 private:
  // `error`, with `what` and, where the print service said why, its own words as the reason;
  // where it did not answer in time, `silent` (the print service did not answer).
  int Failed(int error, const std::string& what, http_t* http = nullptr,
             const std::string& silent = Silent());
  // Open's parts: the print service not reached; the destination asked for, looked up; none
  // found; one found, taken where it takes jobs and says where it is.
  int Unreachable();
  cups_dest_t* FindDestination(http_t* http) const;
  int NotFound(http_t* http);
  int Take(const cups_dest_t& dest);

  std::string queue_;  // as asked: empty for the user's default destination
  std::string title_;  // of each job
  std::string name_;   // the queue's own name
  std::string uri_;    // the queue's printer-uri, and its path on the server
  std::string resource_;
  std::string reason_;
};

int CupsQueue::Failed(int error, const std::string& what, http_t* http, const std::string& silent) {
  reason_ = what;
  // libcups's words where they say something: not those of a call that did not fail ("Success",
  // "successful-ok"); else the connection's own error.
  const char* words = cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE ? cupsLastErrorString() : "";
  if (words == nullptr || std::string_view(words) == std::strerror(0) ||
      std::string_view(words) == ippErrorString(IPP_STATUS_OK)) {
    words = "";
  }
  if (TimeLimit::Passed()) {
    reason_ = silent;
  } else if (*words != '\0') {
    reason_ += std::string(": ") + words;
  } else if (http != nullptr && httpError(http) != 0) {
    reason_ += std::string(": ") + std::strerror(httpError(http));
  }
  return error;
}

int CupsQueue::Open() {
  const TimeLimit time;
  http_t* http = Connect();
  if (http == nullptr) return Unreachable();
  int error = 0;
  if (const Trouble trouble = FirstRequest(http); trouble.error != 0) {
    error = trouble.error;
    reason_ = trouble.reason;
  } else if (cups_dest_t* dest = FindDestination(http)) {
    error = Take(*dest);
    cupsFreeDests(1, dest);
  } else {
    error = NotFound(http);
  }
  httpClose(http);
  return error;
}

int CupsQueue::Unreachable() {
  const bool silent = TimeLimit::Passed() || errno == ETIMEDOUT;
  // A local socket is its path; a host is named with its port.
  const std::string server = cupsServer();
  reason_ = "cannot reach the print service at " + server +
            (server.starts_with("/") ? "" : ":" + std::to_string(ippPort()));
  if (silent) return kDeviceTimeout;
  // A print service that is not there names no default destination.
  return queue_.empty() ? int{print_helper::kNoDestination} : int{kDeviceUnavailable};
}

cups_dest_t* CupsQueue::FindDestination(http_t* http) const {
  if (TimeLimit::Passed()) return nullptr;
  const TalkingToServer talking;
  return cupsGetNamedDest(http, queue_.empty() ? nullptr : queue_.c_str(), nullptr);
}

int CupsQueue::NotFound(http_t* http) {
  const int last = LastError();
  if (const Trouble trouble = TroubleInResponse(http); trouble.error != 0) {
    reason_ = trouble.reason;
    return trouble.error;
  }
  if (last == kDeviceTimeout) {
    reason_ = Silent();
    return kDeviceTimeout;
  }
  if (last == kPermissionDenied) return Failed(last, "the print service refused", http);
  if (!queue_.empty()) {
    reason_ = "the print service has no queue " + Quoted(queue_);
    return kDeviceUnavailable;
  }
  // Where LPDEST, PRINTER or lpoptions names a destination that does not exist, libcups says
  // which; only where nothing names one is there no destination.
  std::string said = cupsLastErrorString() != nullptr ? cupsLastErrorString() : "";
  if (said.empty() || said == "No default destination.") {
    reason_ = "the print service has no default queue";
    return print_helper::kNoDestination;
  }
  if (said.ends_with('.')) said.pop_back();
  reason_ = said;
  return kDeviceUnavailable;
}

int CupsQueue::Take(const cups_dest_t& dest) {
  name_ = dest.name;
  const char* accepting =
      cupsGetOption("printer-is-accepting-jobs", dest.num_options, dest.options);
  if (accepting != nullptr && std::string_view(accepting) == "false") {
    reason_ = "the queue " + Quoted(name_) + " does not take jobs";
    return kDeviceUnavailable;
  }
  const char* uri = cupsGetOption("printer-uri-supported", dest.num_options, dest.options);
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (uri == nullptr ||
      httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host,
                      sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    reason_ = "the print service does not say where the queue " + Quoted(name_) + " is";
    return kDeviceUnavailable;
  }
  uri_ = uri;
  resource_ = resource;
  return 0;
}

// The whole print in one request of known length: the print server takes a request only once
// it has all of it, so a request cut short anywhere leaves nothing on the server, and no part
// of a print is ever printed.
int CupsQueue::Print(std::string_view document) {
  const TimeLimit time;
  http_t* http = Connect();
  if (http == nullptr) {
    reason_ = "cannot reach the print service";
    return TimeLimit::Passed() ? kDeviceTimeout : kDeviceUnavailable;
  }
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri_.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title_.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               CUPS_FORMAT_TEXT);
  // The length is the whole request's: the IPP message and the document behind it.
  http_status_t status = HTTP_STATUS_ERROR;
  {
    const TalkingToServer talking;  // it reads the response, where one comes before the document
    status =
        cupsSendRequest(http, request, resource_.c_str(), ippLength(request) + document.size());
  }
  if (status == HTTP_STATUS_CONTINUE && !document.empty()) {
    status = cupsWriteRequestData(http, document.data(), document.size());
  }
  ippDelete(request);
  int error = 0;
  if (const Trouble trouble = TroubleInResponse(http); trouble.error != 0) {
    error = trouble.error;
    reason_ = trouble.reason;
  } else if (status != HTTP_STATUS_CONTINUE) {
    error = Failed(LastError(), "the print service broke off the job", http);
  } else {
    ipp_t* response = nullptr;
    {
      const TalkingToServer talking;
      response = cupsGetResponse(http, resource_.c_str());
    }
    // An HTTP response to the whole job that is no success: it was not taken.
    const Trouble answered = response == nullptr ? TroubleInResponse(http) : Trouble{};
    if (answered.error != 0) {
      error = answered.error;
      reason_ = answered.reason;
    } else if (response == nullptr) {
      // All of it was sent: the server may have taken it, and only its response be lost.
      error =
          Failed(LastError(), "the print service did not say whether it took the job", http,
                 "the print service did not say " + WithinTheLimit() + " whether it took the job");
    } else if (ippGetStatusCode(response) > IPP_STATUS_OK_EVENTS_COMPLETE) {
      error = Failed(LastError(), "the print service refused the job");
    }
    ippDelete(response);
  }
  httpClose(http);
  return error;
}

namespace {

void Reply(unsigned char byte) { [[maybe_unused]] auto written = write(1, &byte, 1); }

// The error's number and its reason, in one write: the viewer reads them together.
void ReplyError(int error, std::string_view reason) {
  char reply[1 + print_helper::kLongestReason];
  const std::size_t length =
      print_helper::EncodeError(static_cast<unsigned char>(error), reason, reply);
  [[maybe_unused]] auto written = write(1, reply, length);
}

// The terminal is the viewer's: a server that wants a password gets none, and the request
// fails as forbidden, rather than a prompt on the viewer's screen.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// The viewer's next bytes; 0 once its input has ended (or failed: the viewer has gone).
ssize_t ReadInput(unsigned char* bytes, std::size_t size) {
  for (;;) {
    const ssize_t n = read(0, bytes, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return 0;
    pollfd input{0, POLLIN, 0};
    poll(&input, 1, -1);
  }
}

// Reads the viewer's bytes and words, and replies to them; returns the exit status.
int Serve(CupsQueue& queue) {
  std::string document;
  document.reserve(1 << 14);
  print_helper::InputDecoder decoder;
  unsigned char in[4096];
  for (;;) {
    const ssize_t n = ReadInput(in, sizeof in);
    if (n == 0) return 0;  // what is kept was never complete: dropped
    for (ssize_t i = 0; i < n; ++i) {
      const auto [kind, value] = decoder.Feed(in[i]);
      if (kind == print_helper::InputDecoder::Item::kByte) document += static_cast<char>(value);
      if (kind != print_helper::InputDecoder::Item::kWord) continue;
      if (value == print_helper::kPrintComplete) {
        if (const int error = queue.Print(document)) {
          ReplyError(error, queue.Reason());
          return error;
        }
        Reply(print_helper::kReady);  // taken
      }
      if (value == print_helper::kPrintComplete || value == print_helper::kPrintCut) {
        document.clear();
      }
    }
  }
}

}  // namespace
}  // namespace morvel

int main(int argc, char** argv) {
  using namespace morvel;
  // libcups's words in the messages are in English, as the viewer's own are, and can be told apart.
  setenv("LC_ALL", "C", 1);
  std::signal(SIGPIPE, SIG_IGN);  // a viewer that has gone shows as EPIPE
  struct sigaction alarm {};
  alarm.sa_handler = OnAlarm;
  sigemptyset(&alarm.sa_mask);
  sigaction(SIGALRM, &alarm, nullptr);  // no SA_RESTART: a wait it cuts ends
  GuardAgainstFaults();
  try {
    cupsSetPasswordCB2(NoPassword, nullptr);
    CupsQueue queue(argc > 1 ? argv[1] : "", argc > 2 && *argv[2] != '\0' ? argv[2] : "morvel");
    if (const int error = queue.Open()) {
      ReplyError(error, queue.Reason());
      return error == print_helper::kNoDestination ? kDeviceUnavailable : error;
    }
    Reply(print_helper::kReady);
    return Serve(queue);
  } catch (const std::bad_alloc&) {
    ReplyError(kOutOfMemory, "out of memory");
    return kOutOfMemory;
  }
}
