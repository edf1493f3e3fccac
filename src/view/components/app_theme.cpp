/*
 * Builds a complete theme from a theme colour, a brightness and a locale, and holds the one in
 * effect. A colour picks its scheme from a fixed table; createTheme turns that into roles and
 * derived colours, and paletteFor and styleSheetFor translate a given theme for Qt without
 * touching the current one. Only setCurrent changes the shared theme, and it then signals the
 * notifier so that widgets repaint or restyle themselves. Readers that keep colours of their own,
 * such as style sheets, have to rebuild them on that signal.
 */
#include "view/components/app_theme.h"

#include <QMap>

#include "view/components/font_util.h"

namespace {
// The arguments are light primary, light secondary, dark primary, dark secondary. The rest is the
// same for every theme colour.
ThemeColorScheme scheme(quint32 lp, quint32 ls, quint32 dp, quint32 ds) {
    ThemeColorScheme s;
    s.lightPrimary = QColor::fromRgba(lp);
    s.lightOnPrimary = QColor::fromRgba(0xFFFFFFFFu);
    s.lightSecondary = QColor::fromRgba(ls);
    s.lightOnSecondary = QColor::fromRgba(0xFF000000u);
    s.lightSurface = QColor::fromRgba(0xFFECECECu);
    s.lightAccent = QColor::fromRgba(0xFFBDBDBDu);
    s.darkPrimary = QColor::fromRgba(dp);
    s.darkOnPrimary = QColor::fromRgba(0xFFECECECu);
    s.darkSecondary = QColor::fromRgba(ds);
    s.darkOnSecondary = QColor::fromRgba(0xFFFFFFFFu);
    s.darkAccent = QColor::fromRgba(0xFFBDBDBDu);
    return s;
}

// fromRgba keeps the alpha in the top byte; the QColor constructor taking a QRgb would ignore it
// and make the translucent colours below opaque.
QColor argb(quint32 v) { return QColor::fromRgba(v); }
QString css(const QColor& c) { return c.name(QColor::HexArgb); }
// Alpha is written on the 0 to 255 scale: the light blue theme's scrollbar thumb becomes
// "rgba(144, 202, 249, 150)".
QString cssRgba(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
}  // namespace

// A separate list is needed because QMap iterates by ascending key, which would put cyan
// (0xFF00BCD4) first.
const QList<quint32>& ThemeColorScheme::themeColorOrder() {
    static const QList<quint32> order{kOrange, kBlue, kRed, kPurple, kCyan, kGreen, kYellow};
    return order;
}

// The keys identify a theme colour and need not be its primary: the orange key 0xFFFF9800 maps to
// the light primary 0xFFFF9012. A new colour needs an entry here and one in themeColorOrder.
const QMap<quint32, ThemeColorScheme>& ThemeColorScheme::themeColorSchemes() {
    static const QMap<quint32, ThemeColorScheme> table{
        {kOrange, scheme(0xFFFF9012u, 0xFFF5BE43u, 0xFFF57C00u, 0xFFFFA726u)},
        {kBlue, scheme(0xFF42A5F5u, 0xFF90CAF9u, 0xFF1976D2u, 0xFF42A5F5u)},
        {kRed, scheme(0xFFEF5350u, 0xFFEF9A9Au, 0xFFD32F2Fu, 0xFFEF5350u)},
        {kPurple, scheme(0xFFAB47BCu, 0xFFCE93D8u, 0xFF7B1FA2u, 0xFFAB47BCu)},
        {kCyan, scheme(0xFF26C6DAu, 0xFF80DEEAu, 0xFF0097A7u, 0xFF26C6DAu)},
        {kGreen, scheme(0xFF4CAF50u, 0xFFA5D6A7u, 0xFF388E3Cu, 0xFF66BB6Au)},
        {kYellow, scheme(0xFFFBC02Du, 0xFFFFEB3Bu, 0xFFF57F17u, 0xFFFBC02Du)},
    };
    return table;
}

// The match is exact, alpha included, so 0x00FF9800 misses orange and gets blue. The fallback
// dereferences the blue entry unchecked, so that entry must stay in the table. The returned
// reference points into the static table and stays valid.
const ThemeColorScheme& ThemeColorScheme::forColor(quint32 argbValue) {
    const auto& table = themeColorSchemes();
    auto it = table.constFind(argbValue);
    return it != table.constEnd() ? it.value() : *table.constFind(kBlue);
}

namespace app_theme {
namespace {
// Built on first use, so the font lookup in createTheme does not run during static initialisation.
AppTheme& slot() {
    static AppTheme theme = createTheme(ThemeColorScheme::kBlue, Brightness::light, QLocale());
    return theme;
}
}  // namespace

const AppTheme& current() { return slot(); }
// The theme is replaced before the signal goes out, so slots that call current() already read the
// new colours. The assignment is in place: a reference obtained earlier from current() now shows
// the new theme too. The signal is sent even if the theme is equal to the old one.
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

// Depends on its arguments alone. The order matters: tertiary copies secondary, and the border,
// badge, scrollbar and failure colours further down read roles that must already be set.
AppTheme createTheme(quint32 themeColor, Brightness brightness, const QLocale& locale) {
    const ThemeColorScheme& s = ThemeColorScheme::forColor(themeColor);
    const bool dark = brightness == Brightness::dark;
    AppTheme t;
    t.brightness = brightness;
    ColorRoles& c = t.colors;
    c.primary = dark ? s.darkPrimary : s.lightPrimary;
    c.onPrimary = dark ? argb(0xFFECECECu) : argb(0xFFFFFFFFu);
    c.secondary = dark ? s.darkSecondary : s.lightSecondary;
    c.onSecondary = dark ? argb(0xFFFFFFFFu) : argb(0xFF000000u);
    c.tertiary = c.secondary;  // no tertiary colour is set
    c.error = argb(0xFFFF5252u);
    c.onError = argb(0xFFFF5252u);
    c.surface = dark ? argb(0xFF424242u) : argb(0xFFECECECu);
    c.onSurface = dark ? argb(0xFFE0E0E0u) : argb(0xFF000000u);
    c.onSecondaryFixed = dark ? s.darkAccent : s.lightAccent;
    // The light value is white at alpha 0xB3, 179 of 255 or about 70 %, so whatever lies beneath
    // shows through.
    c.surfaceBright = dark ? argb(0xFF757575u) : argb(0xB3FFFFFFu);
    c.surfaceContainer = dark ? argb(0xFFBDBDBDu) : argb(0xFFFAFAFAu);
    c.onInverseSurface = c.surface;  // the scheme sets none
    c.background = dark ? argb(0xFF121212u) : argb(0xFFFFFFFFu);
    c.onBackground = dark ? argb(0xFFFFFFFFu) : argb(0xFF000000u);
    c.divider = argb(0xFFBDBDBDu);
    c.icon = dark ? argb(0xFFFFFFFFu) : argb(0xDD000000u);
    t.fontFamily = font_util::getFontFamilyForLocale(locale);
    t.dialogBackground = dark ? argb(0xFF424242u) : argb(0xFFECECECu);
    t.baseText = dark ? argb(0xFFE0E0E0u) : argb(0xFF000000u);
    // In the dark theme the secondary colour is the lighter one, for blue 0xFF42A5F5 against the
    // primary 0xFF1976D2, and stands out better on the dark field.
    t.focusedBorder = dark ? c.secondary : c.primary;
    t.badgeBackground = c.primary;
    t.badgeText = dark ? argb(0xFFECECECu) : argb(0xFFFFFFFFu);
    t.scrollbarThumb = withAlpha(c.tertiary, 150);
    t.failureText = c.error;  // the red accent
    t.unknownOutcomeText = dark ? argb(0xFFFFB74Du) : argb(0xFFB26A00u);
    t.snackBarBackground = argb(0xFF323232u);
    t.snackBarText = argb(0xFFFFFFFFu);
    t.closeButtonHover = argb(0xFFE81123u);
    t.usageUsed = argb(0xFF80B9E2u);
    t.usageFree = argb(0xFFACACACu);
    t.usageOther = argb(0xFFAFCF3Cu);
    t.selectedCardBackground = dark ? argb(0x61FFFFFFu) : argb(0x61FFFFFFu);
    t.cardBackground = dark ? argb(0x26FFFFFFu) : argb(0xB3FFFFFFu);
    t.waitOverlay = argb(0x8A000000u);
    return t;
}

QPalette paletteFor(const AppTheme& t) {
    const ColorRoles& c = t.colors;
    const bool dark = t.brightness == Brightness::dark;
    QPalette p;
    p.setColor(QPalette::Window, c.background);
    p.setColor(QPalette::WindowText, c.onBackground);
    p.setColor(QPalette::Base, dark ? argb(0xFF2A2A2Au) : argb(0xFFFFFFFFu));
    p.setColor(QPalette::AlternateBase, dark ? argb(0xFF333333u) : argb(0xFFF5F5F5u));
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::PlaceholderText, withAlpha(t.baseText, 150));
    p.setColor(QPalette::Button, c.surface);
    p.setColor(QPalette::ButtonText, c.onSurface);
    p.setColor(QPalette::BrightText, c.error);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::ToolTipBase, c.surface);
    p.setColor(QPalette::ToolTipText, c.onSurface);
    p.setColor(QPalette::Link, c.primary);
    // darker(120) divides the HSV value by 1.2: the light blue primary goes from 245 to about 204.
    p.setColor(QPalette::LinkVisited, c.primary.darker(120));
    p.setColor(QPalette::Light, dark ? argb(0xFF616161u) : argb(0xFFFFFFFFu));
    p.setColor(QPalette::Midlight, dark ? argb(0xFF545454u) : argb(0xFFE0E0E0u));
    p.setColor(QPalette::Mid, c.divider);
    p.setColor(QPalette::Dark, dark ? argb(0xFF212121u) : argb(0xFF9E9E9Eu));
    p.setColor(QPalette::Shadow, argb(0xFF000000u));
    // The calls above name no colour group and so set all of them, the disabled one included.
    // These overrides must therefore come last. An alpha of 97 is 38 % of 255.
    const QColor dim = withAlpha(c.onSurface, 97);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(QPalette::Disabled, role, dim);
    return p;
}

QString styleSheetFor(const AppTheme& t) {
    const ColorRoles& c = t.colors;
    const bool dark = t.brightness == Brightness::dark;
    // The same colours as QPalette::Base in paletteFor; change both together, or styled fields and
    // plain views will differ.
    const QString fieldBg = dark ? QStringLiteral("#2a2a2a") : QStringLiteral("#ffffff");
    // The arguments below fill %1 to %9 by position, and %3 and %4 occur several times, so a new
    // colour has to be added at the end. The rules in square brackets match dynamic properties; a
    // widget whose property changes after it was styled must be repolished before the rule takes
    // effect.
    return QStringLiteral(
               "QDialog { background-color: %1; }"
               "QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox {"
               "  background-color: %2; color: %3; border: 1px solid %4; border-radius: 4px; padding: 4px 6px; }"
               "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QComboBox:focus {"
               "  border: 2px solid %5; }"
               "QLabel[badge=\"true\"] { background-color: %6; color: %7; border-radius: 8px; padding: 0 6px; }"
               "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
               "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }"
               // thumbs show only while their view scrolls (view/components/scroll_thumbs)
               "QScrollBar::handle:vertical { background: transparent; border-radius: 4px; min-height: 24px; }"
               "QScrollBar::handle:horizontal { background: transparent; border-radius: 4px; min-width: 24px; }"
               "QScrollBar[scrolling=\"true\"]::handle:vertical, QScrollBar[scrolling=\"true\"]::handle:horizontal,"
               "QScrollBar[alwaysShown=\"true\"]::handle:vertical, QScrollBar[alwaysShown=\"true\"]::handle:horizontal {"
               "  background: %8; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
               "QToolTip { background-color: %9; color: %3; border: 1px solid %4; }"
               "QFrame[divider=\"true\"] { color: %4; background-color: %4; }")
        .arg(css(t.dialogBackground), fieldBg, css(t.baseText), css(c.divider), css(t.focusedBorder),
             css(t.badgeBackground), css(t.badgeText), cssRgba(t.scrollbarThumb), css(c.surface));
}
}  // namespace app_theme
