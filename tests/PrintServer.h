#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "tests/Spawn.h"

namespace morvel::test {

inline sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A socket that listens on 127.0.0.1, at a free port, given in `port`.
inline int ListenOnLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(fd, 16);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// What every server of a test's own on 127.0.0.1 has: its listening socket, its address, and a
// thread that runs its serving step over and over until Stop. A server stops it first when it
// goes, before anything the step uses is gone.
class LoopbackServer {
 public:
  LoopbackServer() : listener_(ListenOnLoopback(port_)) {}
  ~LoopbackServer() {
    Stop();
    close(listener_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void Start(std::function<void()> step) {
    thread_ = std::thread([this, step = std::move(step)] {
      while (!stop_) step();
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Listener() const { return listener_; }
  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // A client that connects within `wait`; -1 where none does.
  int Accept(std::chrono::milliseconds wait) const {
    pollfd ready{listener_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return -1;
    return accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int port_ = 0;
  int listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A private print server (cupsd) on 127.0.0.1 and a free port, and on a local socket, in a
// temporary directory, with the queue "testq" (the default) whose backend writes each job to a
// file, the queue "other", which does the same in a directory of its own, and the queue
// "refused", which accepts no jobs; `password`: one that asks every client for a password.
// Stopped by its pid when this goes, whatever happened.
class PrintServer {
 public:
  explicit PrintServer(bool password = false) : password_(password) {
    char pattern[] = "/tmp/morvel-cups-XXXXXX";
    dir_ = mkdtemp(pattern);
    namespace fs = std::filesystem;
    for (const char* sub :
         {"bin/backend", "cache", "state", "spool", "tmp", "jobs", "other", "refused"}) {
      fs::create_directories(dir_ + "/" + sub);
    }
    fs::permissions(dir_, fs::perms(0755));
    fs::create_directory_symlink("/usr/lib/cups/daemon", dir_ + "/bin/daemon");
    const std::string backend = dir_ + "/bin/backend/morveltest";
    Write(backend,
          "#!/bin/sh\n"
          "if [ $# -eq 0 ]; then echo 'direct morveltest \"Unknown\" \"morvel test\"'; exit 0; fi\n"
          "dir=${DEVICE_URI#morveltest:}\n"
          "printf '%s' \"$3\" > \"$dir/title-$1\"\n"
          "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$dir/.job-$1\" &&\n"
          "  mv \"$dir/.job-$1\" \"$dir/job-$1\"\n");
    chmod(backend.c_str(), 0700);  // run as its owner
    // The free port may be taken by another test's server before this one binds it: then that
    // one answers at the port, and this one is started again on another.
    for (int attempt = 0; attempt < 5 && !Ours(); ++attempt) Start();
  }
  ~PrintServer() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  PrintServer(const PrintServer&) = delete;
  PrintServer& operator=(const PrintServer&) = delete;

  // cupsd, cupsaccept and cupsreject are in /usr/sbin, which an ordinary user's PATH lacks.
  static bool Available() {
    static const bool found = [] {  // once: PATH is extended once
      const char* path = std::getenv("PATH");
      const std::string extended =
          (path != nullptr ? std::string(path) + ":" : "") + "/usr/sbin:/sbin";
      setenv("PATH", extended.c_str(), 1);
      return std::system("command -v cupsd >/dev/null 2>&1") == 0;
    }();
    return found;
  }
  bool Listening() const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(port_);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Its local socket, as CUPS_SERVER names one.
  std::string Socket() const { return dir_ + "/cups.sock"; }
  // The jobs the backend wrote so far, in order.
  std::vector<std::string> Jobs(const std::string& queueDir = "jobs") const {
    std::map<int, std::string> jobs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/" + queueDir, error)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("job-")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      jobs[std::atoi(name.c_str() + 4)].assign(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> ordered;
    for (auto& [id, job] : jobs) ordered.push_back(std::move(job));
    return ordered;
  }
  // The jobs the server holds that are neither printed nor cancelled, by lpstat's word.
  std::string UnfinishedJobs() const { return Lpstat("-o"); }
  // The title of the job the backend wrote last.
  std::string LastTitle(const std::string& queueDir = "jobs") const {
    std::string title;
    for (int id = 1; id < 1000; ++id) {
      std::ifstream in(dir_ + "/" + queueDir + "/title-" + std::to_string(id), std::ios::binary);
      if (in) title.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return title;
  }
  static int FreePort() {
    int port = 0;
    close(ListenOnLoopback(port));
    return port;
  }

 private:
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // What lpstat says of this server with `option`, its errors too.
  std::string Lpstat(const std::string& option) const {
    std::string listed;
    if (std::FILE* lpstat =
            popen(("lpstat -h " + Address() + " " + option + " 2>&1").c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, lpstat) != nullptr) listed += line;
      pclose(lpstat);
    }
    return listed;
  }
  // The server that answers at the port is this one: its queue's device is in this directory.
  // One that asks for a password tells lpstat nothing: its own log says whether it listens.
  bool Ours() const {
    if (pid_ <= 0 || !Listening()) return false;
    if (!password_) return Lpstat("-v").find(dir_ + "/jobs") != std::string::npos;
    std::ifstream in(dir_ + "/error_log");
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    return log.find("Listening to 127.0.0.1:" + std::to_string(port_)) != std::string::npos &&
           log.find("Unable to open listen socket") == std::string::npos;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  // cupsd on a free port, waited for until something listens there.
  void Start() {
    Stop();
    port_ = FreePort();
    Write(dir_ + "/cupsd.conf",
          "Listen 127.0.0.1:" + std::to_string(port_) + "\nListen " + Socket() +
              "\nLogLevel info\nBrowsing No\nWebInterface No\n"
              "DefaultAuthType " +
              (password_ ? "Basic" : "None") + "\n<Location />\n  Order allow,deny\n  Allow all\n" +
              (password_ ? "  AuthType Basic\n  Require valid-user\n" : "") +
              "</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
              "  </Limit>\n</Policy>\n");
    Write(dir_ + "/cups-files.conf",
          "ServerRoot " + dir_ + "\nServerBin " + dir_ + "/bin\nDataDir /usr/share/cups\n" +
              "CacheDir " + dir_ + "/cache\nStateDir " + dir_ + "/state\nRequestRoot " + dir_ +
              "/spool\nTempDir " + dir_ + "/tmp\nErrorLog " + dir_ + "/error_log\nAccessLog " +
              dir_ + "/access_log\nPageLog " + dir_ + "/page_log\n");
    Write(dir_ + "/printers.conf", "<DefaultPrinter testq>\nDeviceURI morveltest:" + dir_ +
                                       "/jobs\nState Idle\nAccepting Yes\nShared No\n"
                                       "</DefaultPrinter>\n<Printer other>\n"
                                       "DeviceURI morveltest:" +
                                       dir_ +
                                       "/other\nState Idle\nAccepting Yes\nShared No\n"
                                       "</Printer>\n<Printer refused>\n"
                                       "DeviceURI morveltest:" +
                                       dir_ +
                                       "/refused\nState Idle\nAccepting No\nShared No\n"
                                       "</Printer>\n");
    pid_ = Spawn({"cupsd", "-f", "-c", dir_ + "/cupsd.conf", "-s", dir_ + "/cups-files.conf"},
                 [] { prctl(PR_SET_PDEATHSIG, SIGTERM); });  // never outlives the tests
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Listening() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  bool password_;
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A suite whose tests share one private print server; each skips where there is no cupsd.
class PrintServerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (PrintServer::Available()) server_ = new PrintServer;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "no cupsd on this machine";
    ASSERT_TRUE(server_->Listening());
  }
  static inline PrintServer* server_ = nullptr;
};

// The print helpers that still run for the print server at `address` (their CUPS_SERVER).
inline int HelpersRunningFor(const std::string& address) {
  int count = 0;
  const std::string marker = "CUPS_SERVER=" + address;
  // A process may end while it is read: what it was then does not count.
  const auto read = [](const std::filesystem::path& path) {
    try {
      std::ifstream in(path, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), {});
    } catch (const std::exception&) {
      return std::string();
    }
  };
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    if (read(entry.path() / "cmdline").find("morvel-cups") != std::string::npos &&
        read(entry.path() / "environ").find(marker + '\0') != std::string::npos) {
      ++count;
    }
  }
  return count;
}

}  // namespace morvel::test
