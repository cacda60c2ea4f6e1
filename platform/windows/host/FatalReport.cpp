/*
 * Draws the page before anything is written, and keeps only a console report for Finish to repeat.
 */
#include "platform/windows/host/FatalReport.h"

namespace morvel {

void FatalReport::Show(std::string_view report) {
  presenter_.DrawFrame();
  output_.Write(report);
  if (onConsole_) report_ = report;
}

void FatalReport::Finish() {
  presenter_.DrawFrame();
  console_.GiveBack();
  if (!report_.empty()) output_.Write(report_);
}

}  // namespace morvel
