#pragma once
// The one place where start-up ties the screens to each other and to the main page: the hooks of the main
// page, the menu bar and the tray that open a screen, and the platform services the screens use. Screens set
// no such hooks themselves; each screen offers an entry point and this file connects it.

class StateScope;

namespace app_views {
// Sets every screen hook for the process whose root scope is `scope`. Start-up calls it once, before the main
// page is made.
void wireViews(StateScope* scope);
}  // namespace app_views
