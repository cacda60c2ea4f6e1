#pragma once

namespace morvel {

// The numbered run-time errors this program raises; ErrorText gives their messages.
enum ErrorNumber : int {
  kSyntaxError = 2,
  kOutOfData = 4,
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kDeviceIoError = 57,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
};

}  // namespace morvel
