#pragma once
// The one place that ties the controllers together: what a connection switch reloads, which hook a request
// calls, which setting the catalogue follows. Controllers set no such defaults in their constructors.

namespace app_wiring {
// The connection controller's hooks (remote list, providers, mount options, usage events, the jobs table, the
// engine manager's word on a stored internal connection),
// the engine client's Dropbox business question (the remote list answers) and the catalogue following the
// interface-language setting. Start-up calls it once, before the settings are loaded.
void wireApplication();
// A finished run of a saved job is told on the desktop (start-up; tests install their own notifier).
void wireDesktopNotifications();
// Fresh connection controller, remote list, providers and mount options, wired as start-up wires them (tests).
void resetForTests();
}  // namespace app_wiring
