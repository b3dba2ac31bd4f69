// The kit's state, which every kit shares, and its release.
#include "kit/shared.h"

#include <malloc.h>

namespace kit::shared {
namespace {

State* g_state = nullptr;

}  // namespace

State& state() {
  if (g_state == nullptr) g_state = new State();
  return *g_state;
}

void tune_allocator() {
  // Each sheet is decoded into a buffer of up to 17 MB that lives only until
  // its frames are cut. By default every such buffer is mapped fresh and
  // returned at once, and faulting in its pages again costs more than the
  // decoding itself on a virtual machine. Keeping freed memory for reuse
  // makes start-up several times faster.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

void reset() {
  reset_sheets();
  if (g_state != nullptr) {
    delete g_state;
    g_state = nullptr;
  }
  close_game_files();
}

}  // namespace kit::shared
