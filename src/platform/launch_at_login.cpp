/*
 * Switches launch at login on and off by writing or deleting a desktop entry in the user's
 * autostart folder. setup() stores the name, program and arguments from which the entry's path and
 * text are derived, so it belongs before enable(). Whether the launch is on is not remembered
 * here: the existence of the file is the answer.
 */
#include "platform/launch_at_login.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString LaunchAtLogin::autostartFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString LaunchAtLogin::installedExecutable() {
#ifdef TIDEWELL_INSTALLED_EXECUTABLE
    return QStringLiteral(TIDEWELL_INSTALLED_EXECUTABLE);
#else
    return QString();
#endif
}

QString LaunchAtLogin::programPath(const QString& running, const QString& installed) {
    const QFileInfo info(installed);
    return !installed.isEmpty() && info.isFile() && info.isExecutable() ? installed : running;
}

void LaunchAtLogin::setup(const QString& appName, const QString& appPath, const QStringList& args) {
    appName_ = appName;
    appPath_ = appPath;
    args_ = args;
}

QString LaunchAtLogin::entryPath() const { return autostartFolder() + QLatin1Char('/') + appName_.toLower() + QStringLiteral(".desktop"); }

namespace {
// Quoting of the Exec key as desktop entries want it.
QString quoteExecArg(const QString& arg) {
    QString escaped = arg;
    // The backslash has to come first; later it would double the backslashes put before the other
    // characters. The argument a$b becomes "a\$b".
    for (const char* c : {"\\", "\"", "`", "$"}) escaped.replace(QLatin1String(c), QLatin1String("\\") + QLatin1String(c));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
}  // namespace

QString LaunchAtLogin::entryText() const {
    QStringList exec{quoteExecArg(appPath_)};
    for (const QString& a : args_) exec << quoteExecArg(a);
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nX-GNOME-Autostart-enabled=true\n")
        .arg(appName_, exec.join(QLatin1Char(' ')));
}

bool LaunchAtLogin::enable() {
#if defined(Q_OS_LINUX)
    QDir().mkpath(autostartFolder());
    // QSaveFile writes to a temporary file that replaces the entry in commit(), so a failed write
    // leaves an earlier entry as it was.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(entryText().toUtf8());
    return file.commit();
#else
    return false;
#endif
}

bool LaunchAtLogin::disable() {
    return !QFile::exists(entryPath()) || QFile::remove(entryPath());
}

bool LaunchAtLogin::isEnabled() const {
#if defined(Q_OS_LINUX)
    return QFile::exists(entryPath());
#else
    return false;
#endif
}
