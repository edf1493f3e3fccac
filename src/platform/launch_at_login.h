#pragma once
// Launch at login. On Linux an XDG autostart entry ("tidewell.desktop" in the autostart folder of the user's
// configuration folder); elsewhere not available yet (reported as off).

#include <QString>
#include <QStringList>

class LaunchAtLogin {
public:
    // The autostart folder: $XDG_CONFIG_HOME/autostart (or ~/.config/autostart).
    static QString autostartFolder();
    // Where `cmake --install` puts the executable of this build.
    static QString installedExecutable();
    // The program an autostart entry starts: the installed executable once it is there (a build started from
    // its build folder registers the installed one), else `running`.
    static QString programPath(const QString& running, const QString& installed = installedExecutable());

    void setup(const QString& appName, const QString& appPath, const QStringList& args = {});
    bool enable();
    bool disable();
    bool isEnabled() const;
    QString entryPath() const;
    // The desktop entry written by enable(); the program path and arguments are quoted for the Exec key.
    QString entryText() const;

private:
    QString appName_ = QStringLiteral("Tidewell");
    QString appPath_;
    QStringList args_;
};
