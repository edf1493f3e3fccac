#include "platform/process_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>

#ifndef Q_OS_WIN
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace process_info {
namespace {
QString& root() {
    static QString path = QStringLiteral("/proc");
    return path;
}
}  // namespace
void setRootForTests(const QString& path) { root() = path.isEmpty() ? QStringLiteral("/proc") : path; }

#ifdef Q_OS_WIN
bool listenersKnown() { return false; }
bool isAlive(qint64) { return false; }
bool isOwnedByThisUser(qint64) { return false; }
QString executablePath(qint64) { return {}; }
QString startMark(qint64) { return {}; }
bool listensOn(qint64, int) { return false; }
std::optional<qint64> listenerWithin(qint64, int) { return std::nullopt; }
int openEndNotice(qint64) { return -1; }
#else
namespace {
// The text of a symbolic link, as it stands.
QByteArray readLink(const QString& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n > 0 ? QByteArray(buffer, qsizetype(n)) : QByteArray();
}

QString procPath(qint64 pid, const char* entry) {
    return QStringLiteral("%1/%2/%3").arg(root()).arg(pid).arg(QLatin1String(entry));
}

// The socket inodes of the listening sockets on `port` in one of /proc/net/tcp and tcp6.
QSet<QByteArray> listeningInodes(const QString& table, int port, bool v6) {
    QSet<QByteArray> inodes;
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly)) return inodes;
    file.readLine();  // the heading
    const QByteArray loopback = v6 ? QByteArray("00000000000000000000000001000000") : QByteArray("0100007F");
    const QByteArray any = v6 ? QByteArray(32, '0') : QByteArray("00000000");
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() < 10 || fields[3] != "0A") continue;  // 0A: listening
        const QList<QByteArray> local = fields[1].split(':');
        if (local.size() != 2) continue;
        bool ok = false;
        if (local[1].toInt(&ok, 16) != port || !ok) continue;
        if (local[0] != loopback && local[0] != any) continue;
        inodes.insert(fields[9]);
    }
    return inodes;
}

QSet<QByteArray> listenersOn(int port) {
    QSet<QByteArray> inodes = listeningInodes(root() + QStringLiteral("/net/tcp"), port, false);
    inodes.unite(listeningInodes(root() + QStringLiteral("/net/tcp6"), port, true));
    return inodes;
}

// Does the process hold one of these sockets?
bool holdsAny(qint64 pid, const QSet<QByteArray>& inodes) {
    if (inodes.isEmpty()) return false;
    const QDir fds(procPath(pid, "fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray link = readLink(fds.filePath(fd));  // "socket:[12345]"
        if (!link.startsWith("socket:[") || !link.endsWith(']')) continue;
        if (inodes.contains(link.mid(8).chopped(1))) return true;
    }
    return false;
}

// The fields of /proc/<pid>/stat after the name, from the state on (the name may hold blanks and
// parentheses; it ends at the last ")"); empty when the process is not there.
QList<QByteArray> statFields(qint64 pid) {
    QFile stat(procPath(pid, "stat"));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size()) return {};
    return text.mid(close + 2).simplified().split(' ');
}

qint64 parentOf(qint64 pid) {
    const QList<QByteArray> fields = statFields(pid);
    return fields.size() > 1 ? fields[1].toLongLong() : 0;
}
}  // namespace

bool listenersKnown() { return QFileInfo::exists(root() + QStringLiteral("/net/tcp")); }

bool isAlive(qint64 pid) {
    const QList<QByteArray> fields = statFields(pid);
    if (fields.isEmpty() || fields[0].isEmpty()) return false;
    const char state = fields[0].at(0);
    return state != 'Z' && state != 'X';
}

QString startMark(qint64 pid) {
    // The start time, in clock ticks since the boot, is the 22nd field of the line (the 20th after the name).
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() < 20) return {};
    QFile boot(root() + QStringLiteral("/sys/kernel/random/boot_id"));
    if (!boot.open(QIODevice::ReadOnly)) return {};
    const QByteArray bootId = boot.readAll().trimmed();
    if (bootId.isEmpty()) return {};
    return QString::fromLatin1(bootId + '/' + fields[19]);
}

int openEndNotice(qint64 pid) {
#ifdef SYS_pidfd_open
    if (pid > 0) return int(::syscall(SYS_pidfd_open, pid_t(pid), 0u));
#endif
    (void)pid;
    return -1;
}

bool isOwnedByThisUser(qint64 pid) {
    if (pid <= 0) return false;
    const QFileInfo info(QStringLiteral("%1/%2").arg(root()).arg(pid));
    return info.exists() && info.ownerId() == uint(::getuid());
}

QString executablePath(qint64 pid) {
    if (pid <= 0) return {};
    const QString target = QFile::decodeName(readLink(procPath(pid, "exe")));
    if (target.isEmpty() || target.endsWith(QLatin1String(" (deleted)"))) return {};
    return target;
}

bool listensOn(qint64 pid, int port) {
    if (pid <= 0 || port <= 0) return false;
    return holdsAny(pid, listenersOn(port));
}

std::optional<qint64> listenerWithin(qint64 pid, int port) {
    if (pid <= 0 || port <= 0) return std::nullopt;
    const QSet<QByteArray> inodes = listenersOn(port);
    if (inodes.isEmpty()) return std::nullopt;
    if (holdsAny(pid, inodes)) return pid;
    // The processes whose descriptors can be read (this user's) that hold the socket, each followed up its
    // parents to `pid` or to the first process of the system.
    for (const QString& entry : QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 candidate = entry.toLongLong(&isPid);
        if (!isPid || candidate == pid || !holdsAny(candidate, inodes)) continue;
        qint64 up = candidate;
        for (int depth = 0; depth < 64 && up > 1; ++depth) {
            up = parentOf(up);
            if (up == pid) return candidate;
        }
    }
    return std::nullopt;
}
#endif
}  // namespace process_info
