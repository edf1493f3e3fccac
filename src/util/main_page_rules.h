#pragma once
// The main page's rules that do not draw: the panel count from its preference, the jobs area's height under
// a drag of its handle, and when a change of the selected connection counts as a switch.

#include <optional>

#include "model/connection_info.h"

namespace main_page_rules {

inline constexpr double kInitialJobsAreaHeight = 240;

// "panelCount": absent means two panels; below 2 one panel, 2 or more two.
int panelCountFrom(std::optional<qint64> stored);
// 1 becomes 2, any other count 1.
int toggledPanelCount(int count);
// The jobs area's height after one drag movement `dy` (positive downwards) in a window `windowHeight` high:
// shrinking stops at 110 or less, growing at windowHeight - 400 or more; otherwise height - dy limited to
// 100 .. windowHeight - 200.
double draggedJobsAreaHeight(double height, double dy, double windowHeight);
// Whether the page's connection must follow `selected`: a different connection, not the same one whose
// engine os and version the start-up probe has just filled in.
bool isConnectionSwitch(const ConnectionInfo& current, const ConnectionInfo& selected);

}  // namespace main_page_rules
