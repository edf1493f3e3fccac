/*
 * Keeps one process-wide pointer to the window manager; install replaces it and deletes nothing.
 */
#include "platform/window_manager.h"

namespace window_manager {
namespace {
WindowManager* g_manager = nullptr;
}
WindowManager* instance() { return g_manager; }
void install(WindowManager* manager) { g_manager = manager; }
}  // namespace window_manager
