#include "view/components/app_theme.h"

#include "tidewell.h"

namespace app_theme {
namespace {
AppTheme& slot() {
    static AppTheme theme = Tidewell::createTheme(ThemeColorScheme::kBlue, Brightness::light, QLocale());
    return theme;
}
}  // namespace

const AppTheme& current() { return slot(); }
void setCurrent(const AppTheme& theme) {
    slot() = theme;
    emit notifier()->changed();
}
AppThemeNotifier* notifier() {
    static AppThemeNotifier n;
    return &n;
}
bool isDark() { return current().brightness == Brightness::dark; }
QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}
}  // namespace app_theme
