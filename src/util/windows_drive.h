#pragma once
// The drive letters of a machine with their free space: this machine's drives, or those the engine sees.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class WindowsDrive {
public:
    QString driveLetter;  // "C:"; empty marks a line that did not parse
    std::optional<qint64> freeSpace;

    // "DriveLetter: C:, FreeSpace: 123" ("null" when the free space is unknown).
    QString toString() const;

    // The drives of this machine when `internalEngine` is true, else the drives that the selected engine
    // answers "core/du" for. This machine: on Windows the PowerShell list (with the letter probe as fallback),
    // elsewhere the local-disk root "/".
    static QCoro::Task<QList<WindowsDrive>> getDrives(bool internalEngine);

    // One drive from a CSV line of the PowerShell list ("Caption","FreeSpace","Size").
    static WindowsDrive parse(const QString& line);
    // The drives of a whole PowerShell output (header first).
    static QList<WindowsDrive> parsePowerShellOutput(const QString& output);
    // The free bytes of a "dir" listing: the last line with "<digits and commas> bytes free".
    static std::optional<qint64> parseDirFreeSpace(const QString& output);

    // The Windows way, through the machine's programs: PowerShell, then the letter probe when it fails.
    static QCoro::Task<QList<WindowsDrive>> getWindowsDrives();
    // The letter probe: each of A: to Z: that answers, with its free space.
    static QCoro::Task<QList<WindowsDrive>> _fallbackGetDrives();
    // The way of other systems: the root "/" with its free space.
    static QList<WindowsDrive> getRootDrive();

    // The engine's disk usage of a letter ("C:"): the "Free" bytes, nothing when the engine has no answer.
    // Start-up installs the engine client's "core/du" request; without it the engine-side list is empty.
    using DiskUsageSource = std::function<QCoro::Task<std::optional<std::optional<qint64>>>(const QString&)>;
    static DiskUsageSource diskUsageSource;
};
