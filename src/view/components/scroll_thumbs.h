#pragma once
// Scroll-bar thumbs that show only while their view scrolls: a scroll bar's thumb appears when its value
// changes or its thumb is held, and goes kHideDelayMs after the last change once it is let go. A scroll bar
// with the property "alwaysShown" set to true keeps its thumb. The look of both states is the theme's style
// sheet (the property "scrolling" of each scroll bar).

class QScrollBar;

namespace scroll_thumbs {
inline constexpr int kHideDelayMs = 600;

// Follows every scroll bar of the application from now on; a second call does nothing.
void install();
// Whether the thumb of `bar` is shown at this moment (always true for one with "alwaysShown").
bool isShown(const QScrollBar* bar);
}  // namespace scroll_thumbs
