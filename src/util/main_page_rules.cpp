#include "util/main_page_rules.h"

#include <algorithm>

namespace main_page_rules {

int panelCountFrom(std::optional<qint64> stored) { return stored.value_or(2) < 2 ? 1 : 2; }

int toggledPanelCount(int count) { return count == 1 ? 2 : 1; }

double draggedJobsAreaHeight(double height, double dy, double windowHeight) {
    if (height <= 110 && dy > 0) return height;
    if (height >= windowHeight - 400 && dy < 0) return height;
    return std::clamp(height - dy, 100.0, std::max(100.0, windowHeight - 200));
}

bool isConnectionSwitch(const ConnectionInfo& current, const ConnectionInfo& selected) {
    // There is one internal connection: a restarted engine moves it to another port and new credentials.
    if (current.isInternal && selected.isInternal) return false;
    auto probed = ConnectionInfo::copy(selected);
    probed->setOs(current.os());
    probed->rcloneVersion = current.rcloneVersion;
    return !(*probed == current);
}

}  // namespace main_page_rules
