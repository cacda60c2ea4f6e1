/*
 * Keeps the shown report's text so that it can outlive the page.
 */
#include "platform/unix/host/FatalReport.h"

namespace morvel {

void FatalReport::Show(std::string_view report) {
  display_.ShowBelowPage(report);
  report_ = report;
}

void FatalReport::Finish() {
  // Read first, as finishing the display leaves that screen.
  const bool ownScreen = display_.OnOwnScreen();
  display_.Finish();
  if (ownScreen && !report_.empty()) output_.Send(report_);
  report_.clear();
}

}  // namespace morvel
