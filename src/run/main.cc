// The program's entry: one run on the real console.
#include <memory>

#include "common/common.h"
#include "run/run.h"

int main(int argc, char** argv) {
  auto r = std::make_unique<Run>();
  return mainrun(*r, argc, argv);
}
