/*
 * Builds the command that opens a folder in the desktop's file manager and starts it detached,
 * masks values, and ends the process after clearing its temporary folder.
 */
#include "util/common.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <cstdlib>

#include "model/global.h"
#include "platform/local_machine.h"

namespace common {

std::pair<QString, QStringList> fileManagerCommand(const QString& remote, const QString& path) {
#ifdef Q_OS_WIN
    QString folder = remote + path;
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return {QStringLiteral("explorer"), {folder}};
#else
    QString folder = remote;
    // A slash goes in only when both parts have text and neither supplies one: "/mnt" and "a" give
    // "/mnt/a". Doubled slashes are left to cleanPath.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')) && !path.isEmpty() && !path.startsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    folder += path;
    return {QStringLiteral("xdg-open"), {QDir::cleanPath(folder.isEmpty() ? QStringLiteral("/") : folder)}};
#endif
}

void openInFileManager(const QString& remote, const QString& path) {
    const auto [program, arguments] = fileManagerCommand(remote, path);
    LocalMachine::instance().startDetached(program, arguments);
}

QString maskString(const std::optional<QString>& value) {
    if (!value || value->isEmpty()) return QStringLiteral("N/A");
    // Counts code points, not UTF-16 units, so a character stored as a surrogate pair gives one
    // asterisk.
    return QString(value->toUcs4().size(), QLatin1Char('*'));
}

void exitApp(int exitCode) {
    Global::removeTempFolder();
    if (QCoreApplication::instance()) {
        QCoreApplication::exit(exitCode);
        return;
    }
    std::exit(exitCode);
}

}  // namespace common
