#pragma once
// The theme's colour scheme in both brightnesses and the theme in effect: the colour roles of the scheme
// for the current theme colour and brightness. Screens and shared controls read their colours here when they
// paint; the root view puts a theme into effect.

#include <QColor>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QObject>
#include <QPalette>
#include <QString>

#include "model/global.h"

// The colours of one theme colour, in both brightnesses.
struct ThemeColorScheme {
    static constexpr quint32 kOrange = 0xFFFF9800u;
    static constexpr quint32 kBlue = 0xFF2196F3u;
    static constexpr quint32 kRed = 0xFFF44336u;
    static constexpr quint32 kPurple = 0xFF9C27B0u;
    static constexpr quint32 kCyan = 0xFF00BCD4u;
    static constexpr quint32 kGreen = 0xFF4CAF50u;
    static constexpr quint32 kYellow = 0xFFFFEB3Bu;

    QColor lightPrimary, lightOnPrimary, lightSecondary, lightOnSecondary, lightSurface, lightAccent;
    QColor darkPrimary, darkOnPrimary, darkSecondary, darkOnSecondary, darkAccent;

    // Keyed by the theme colour's 32-bit ARGB value; the keys in the order of the settings' colour picker.
    static const QMap<quint32, ThemeColorScheme>& themeColorSchemes();
    static const QList<quint32>& themeColorOrder();
    // The scheme of `argb`, the blue one for any other value.
    static const ThemeColorScheme& forColor(quint32 argb);
};

struct ColorRoles {
    QColor primary, onPrimary, secondary, onSecondary, tertiary;
    QColor error, onError;
    QColor surface, onSurface, onSecondaryFixed, surfaceBright, surfaceContainer, onInverseSurface;
    QColor background, onBackground;
    QColor divider, icon;
};

struct AppTheme {
    Brightness brightness = Brightness::light;
    ColorRoles colors;
    QString fontFamily;
    QColor dialogBackground;
    QColor baseText;  // the base text colour of input fields
    QColor focusedBorder;
    QColor badgeBackground, badgeText;
    QColor scrollbarThumb;  // already at its alpha
    QColor failureText;          // failed counts and error lines of the job-group dialog
    QColor unknownOutcomeText;   // a job, a file or a run whose outcome is not known (amber: neither failure nor success)
    QColor snackBarBackground, snackBarText;
    QColor closeButtonHover;     // the title bar's close button under the pointer
    // The series of a remote's usage (dot, figure and slice): used, free and other.
    QColor usageUsed, usageFree, usageOther;
    // The cards of the connection manager: the selected connection's, and the others'.
    QColor selectedCardBackground, cardBackground;
    // The progress overlay over a dialog that waits.
    QColor waitOverlay;
};

class AppThemeNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};

namespace app_theme {
// The theme of a theme colour (its 32-bit ARGB value) in a brightness, with the font family of `locale`.
AppTheme createTheme(quint32 themeColor, Brightness brightness, const QLocale& locale);
// The application palette and style sheet of a theme.
QPalette paletteFor(const AppTheme& theme);
QString styleSheetFor(const AppTheme& theme);
// The theme in effect; the light blue theme until the root view sets one.
const AppTheme& current();
void setCurrent(const AppTheme& theme);
AppThemeNotifier* notifier();
bool isDark();
// `c` with the alpha `alpha` of 255.
QColor withAlpha(QColor c, int alpha);
}  // namespace app_theme
