#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "tests/PrintServer.h"
#include "tests/StartedViewer.h"

namespace morvel {
namespace {

using test::PrintedSheet;
using test::PrintFromPage2;
using test::PrintServer;
using test::StartAndWait;
using test::TerminalHarness;

using test::PrintServer;

class PrintServiceTest : public ::testing::Test {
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
  static std::map<std::string, std::string> Environment(const std::string& lpt1,
                                                        const std::string& server) {
    return {{"LPT1", lpt1}, {"CUPS_SERVER", server}, {"HOME", "/nonexistent"}};
  }
  static bool WaitForJobs(std::size_t count, const std::string& queueDir = "jobs") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (server_->Jobs(queueDir).size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  static PrintServer* server_;
};
PrintServer* PrintServiceTest::server_ = nullptr;

TEST_F(PrintServiceTest, EachPrintBecomesAJobWhileTheViewerRuns) {
  const std::size_t before = server_->Jobs().size();
  TerminalHarness t;
  StartAndWait(t, Environment("cups:", server_->Address()));
  PrintFromPage2(t);
  ASSERT_TRUE(WaitForJobs(before + 1));  // handed over without quitting
  PrintFromPage2(t);
  ASSERT_TRUE(WaitForJobs(before + 2));
  const auto jobs = server_->Jobs();
  EXPECT_EQ(jobs[before], PrintedSheet());
  EXPECT_EQ(jobs[before + 1], PrintedSheet());
  EXPECT_TRUE(t.Row(25).starts_with("PAGE  1"));
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
}

TEST_F(PrintServiceTest, ANamedQueueGetsTheJob) {
  const std::size_t before = server_->Jobs().size();
  TerminalHarness t;
  StartAndWait(t, Environment("cups:testq", server_->Address()));
  PrintFromPage2(t);
  t.Send("\x1b");  // the end of the program hands the job over too
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  ASSERT_TRUE(WaitForJobs(before + 1));
  EXPECT_EQ(server_->Jobs().back(), PrintedSheet());
}

TEST_F(PrintServiceTest, ARefusedOrUnknownQueueOrAStoppedServerEndsThePrintSilently) {
  // A port bound here but not listening: connections are refused, and no other server can
  // take it while the test runs.
  const int closedPort = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(closedPort, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  socklen_t length = sizeof bound;
  getsockname(closedPort, reinterpret_cast<sockaddr*>(&bound), &length);
  const std::string stopped = "127.0.0.1:" + std::to_string(ntohs(bound.sin_port));
  const std::size_t before = server_->Jobs().size();
  for (const auto& [lpt1, address] :
       std::vector<std::pair<std::string, std::string>>{{"cups:refused", server_->Address()},
                                                        {"cups:nosuchqueue", server_->Address()},
                                                        {"cups:", stopped}}) {
    TerminalHarness t;
    StartAndWait(t, Environment(lpt1, address));
    PrintFromPage2(t);
    PrintFromPage2(t);
    t.Send("\x1b");
    EXPECT_EQ(WEXITSTATUS(t.Wait()), 0) << lpt1 << " " << address;
  }
  close(closedPort);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(server_->Jobs("refused").empty());
  EXPECT_EQ(server_->Jobs().size(), before);
}

}  // namespace
}  // namespace morvel
