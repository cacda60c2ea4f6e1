#pragma once

#include "runtime/RunTime.h"

namespace morvel::test {

// The number of the error that `call` raised; 0 if it raised none.
inline int ErrorOf(auto&& call) {
  try {
    call();
  } catch (const RunTimeError& error) {
    return error.Number();
  }
  return 0;
}

}  // namespace morvel::test
