/*
 * Lists drives with their free space by one of three ways. On Windows a PowerShell listing is
 * parsed, and when it cannot start or fails, the letters A to Z are probed with "dir"; elsewhere
 * the root stands alone. For an engine that is not internal, diskUsageSource is asked letter by
 * letter. An unknown free space stays empty and does not remove the drive from the list.
 */
#include "util/windows_drive.h"

#include <QRegularExpression>
#include <cstdio>

#include "platform/local_machine.h"

namespace {
// Lines of the drive probing go to standard output, not to the application log.
void print(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    // Flushed line by line, as standard output may be buffered when it is not a terminal.
    std::fflush(stdout);
}

QString unquoted(const QString& part) { return QString(part).remove(QLatin1Char('"')).trimmed(); }
}  // namespace

WindowsDrive::DiskUsageSource WindowsDrive::diskUsageSource;

QString WindowsDrive::toString() const {
    return QStringLiteral("DriveLetter: %1, FreeSpace: %2")
        .arg(driveLetter, freeSpace ? QString::number(*freeSpace) : QStringLiteral("null"));
}

WindowsDrive WindowsDrive::parse(const QString& line) {
    const QStringList parts = line.split(QLatin1Char(','));
    // The empty letter of this result is the sign by which parsePowerShellOutput drops the line.
    if (parts.size() < 3) return WindowsDrive{};
    WindowsDrive drive;
    drive.driveLetter = unquoted(parts[0]);
    const QString free = unquoted(parts[1]);
    bool ok = false;
    const qint64 value = free.toLongLong(&ok);
    // The line "D:",, has three parts and an empty second one: the drive is kept and its free
    // space stays unknown.
    if (!free.isEmpty() && ok) drive.freeSpace = value;
    return drive;
}

QList<WindowsDrive> WindowsDrive::parsePowerShellOutput(const QString& output) {
    QStringList lines;
    for (const QString& line : output.split(QRegularExpression(QStringLiteral("\r?\n|\r")))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) lines << trimmed;
    }
    QList<WindowsDrive> drives;
    // Starts at 1 to pass the CSV header. Blank lines were dropped above, so an empty first line
    // cannot take the header's place.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        WindowsDrive drive = parse(lines[i]);
        if (!drive.driveLetter.isEmpty()) drives << drive;
    }
    return drives;
}

std::optional<qint64> WindowsDrive::parseDirFreeSpace(const QString& output) {
    static const QRegularExpression pattern(QStringLiteral("([\\d,]+)\\s+bytes free"));
    const QStringList lines = output.split(QRegularExpression(QStringLiteral("\r?\n|\r")));
    // Searched from the end, since the summary closes the listing and a file name further up could
    // hold the same words. "1,234,567 bytes free" gives 1234567.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!lines[i].contains(QLatin1String("bytes free"))) continue;
        const QRegularExpressionMatch match = pattern.match(lines[i]);
        if (!match.hasMatch()) continue;
        bool ok = false;
        const qint64 value = match.captured(1).remove(QLatin1Char(',')).toLongLong(&ok);
        if (ok) return value;
        // Digits that do not fit 64 bits end the search; an earlier line is not tried in their
        // place.
        return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<QList<WindowsDrive>> WindowsDrive::getWindowsDrives() {
    LocalMachine& machine = LocalMachine::instance();
    CommandResult result;
    // C++ allows no co_await inside a catch handler, so the error text is carried out of it and
    // the fallback is awaited below.
    std::optional<QString> startError;
    try {
        const QStringList arguments{QStringLiteral("-Command"),
                                    QStringLiteral("Get-WmiObject -Class Win32_LogicalDisk | Select-Object "
                                                   "Caption,FreeSpace,Size | ConvertTo-Csv -NoTypeInformation")};
        result = co_await machine.run(QStringLiteral("powershell"), arguments);
    } catch (const std::exception& e) {
        startError = QString::fromUtf8(e.what());
    }
    if (startError) {
        print(QStringLiteral("Error executing PowerShell command: ") + *startError);
        co_return co_await _fallbackGetDrives();
    }
    if (result.exitCode != 0) {
        print(QStringLiteral("PowerShell command failed: ") + result.standardError);
        co_return co_await _fallbackGetDrives();
    }
    co_return parsePowerShellOutput(result.standardOutput);
}

QCoro::Task<QList<WindowsDrive>> WindowsDrive::_fallbackGetDrives() {
    LocalMachine& machine = LocalMachine::instance();
    QList<WindowsDrive> drives;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        try {
            const QString root = QStringLiteral("%1:\\").arg(QLatin1Char(letter));
            // Checked first so that no process is started for a letter without a drive.
            if (!machine.folderExists(root)) continue;
            const QStringList arguments{QStringLiteral("/c"), QStringLiteral("dir"), QStringLiteral("/-c"), root};
            // "/-c" turns off the thousands separators in the sizes that "dir" prints.
            const CommandResult result = co_await machine.run(QStringLiteral("cmd"), arguments);
            WindowsDrive drive;
            drive.driveLetter = QStringLiteral("%1:").arg(QLatin1Char(letter));
            // When "dir" fails the drive is still listed, with its free space unknown, because its
            // root folder was found.
            if (result.exitCode == 0) drive.freeSpace = parseDirFreeSpace(result.standardOutput);
            drives << drive;
        } catch (const std::exception&) {
            // This letter is skipped; the others are still probed.
        }
    }
    co_return drives;
}

QList<WindowsDrive> WindowsDrive::getRootDrive() {
    WindowsDrive root;
    root.driveLetter = QStringLiteral("/");
    root.freeSpace = LocalMachine::instance().freeSpace(QStringLiteral("/"));
    return {root};
}

QCoro::Task<QList<WindowsDrive>> WindowsDrive::getDrives(bool internalEngine) {
    if (internalEngine) {
#ifdef Q_OS_WIN
        co_return co_await getWindowsDrives();
#else
        co_return getRootDrive();
#endif
    }
    QList<WindowsDrive> drives;
    if (!diskUsageSource) co_return drives;
    // One request after the other: an engine that does not answer holds the list for each letter.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        try {
            const QString name = QStringLiteral("%1:").arg(QLatin1Char(letter));
            // Two levels of optional: an empty outer one means no answer, and the letter is
            // skipped; an empty inner one means that the drive is there but its free space is
            // unknown, and it is listed.
            const std::optional<std::optional<qint64>> usage = co_await diskUsageSource(name);
            if (!usage) continue;
            WindowsDrive drive;
            drive.driveLetter = name;
            drive.freeSpace = *usage;
            drives << drive;
        } catch (const std::exception&) {
            // Skipped.
        }
    }
    co_return drives;
}
