#pragma once
// How start-up ties the window routines and the instance socket to the controllers of this process: what a
// further window answers when asked about its jobs, and what stopping the engine on quit ends.

#include <QCoroTask>
#include <functional>

#include "util/comm_client.h"
#include "util/window.h"

class StateScope;
class Tidewell;

namespace app_links {
// A further window takes the engine that the main instance stored for it when that is another one than it
// uses (the main instance started it again); true when it did.
bool takeMainInstancesEngine();

// Whether the window follows engine jobs: its per-job statistics list is not empty.
bool hasJobsRunning(StateScope& scope);

// A further window's socket client for the main instance on `port`.
CommClient::Options furtherWindowClientOptions(int port, int windowId, std::function<void()> showWindow);

// The window routines' links; `killEngine` ends the engine that this run started, by its process id (a
// reused engine keeps running).
window::Links windowLinks(WindowManager* windowManager, PreferenceStore* preferences, CommServer* commServer,
                          CommClient* commClient, std::function<QCoro::Task<void>()> showBackgroundNotice);

// Places the window through the installed window routines. A window that starts hidden or minimised draws
// no first frame, after which its main page runs the timed work (the tray, automatic mounts, the update
// check): the page is told instead.
QCoro::Task<void> placeWindow(Tidewell* root);
}  // namespace app_links
