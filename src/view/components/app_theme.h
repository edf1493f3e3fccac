#pragma once
// The theme in effect: the colour roles of the scheme that the root view built for the current theme colour
// and brightness. The shared controls read their colours here when they paint; the root view sets it.

#include <QColor>
#include <QObject>
#include <QString>

#include "model/global.h"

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
};

class AppThemeNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};

namespace app_theme {
// The theme in effect; the light blue theme until the root view sets one.
const AppTheme& current();
void setCurrent(const AppTheme& theme);
AppThemeNotifier* notifier();
bool isDark();
// `c` with the alpha `alpha` of 255.
QColor withAlpha(QColor c, int alpha);
}  // namespace app_theme
