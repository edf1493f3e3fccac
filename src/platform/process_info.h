#pragma once
// What the system tells about a running process, to decide whether a process is the one this application
// started: is it alive, whose is it, which executable does it run, does it listen on a loopback port. On
// Linux from /proc; elsewhere nothing is known, so nothing is taken for ours.

#include <QString>
#include <optional>

namespace process_info {
// The system tells which process holds a listening socket (Linux: /proc/net/tcp and the processes' socket
// inodes); where it does not, listensOn cannot be asked.
bool listenersKnown();
// The process exists and has not ended (a process that ended but was not yet reaped counts as ended).
bool isAlive(qint64 pid);
// The process belongs to the user that runs this one.
bool isOwnedByThisUser(qint64 pid);
// The full path of the executable the process runs; empty when unknown or when the file was replaced.
QString executablePath(qint64 pid);
// What tells the process from any other that has the same id, before or after it (a later process given the
// id again, after the system started again): the system's boot and the moment the process began; empty when
// unknown.
QString startMark(qint64 pid);
// The process holds a listening TCP socket on `port` of the loopback (or every) IPv4 or IPv6 address.
bool listensOn(qint64 pid, int port);
// The process that holds a listening socket on `port` (as listensOn), when that is `pid` itself or a process
// that `pid` started, directly or through others (a launcher or a script that runs the program as its child);
// none when nothing of that family listens there.
std::optional<qint64> listenerWithin(qint64 pid, int port);
// A descriptor that becomes readable once the process ends, for waiting on its end without polling (the
// caller closes it); -1 where the system offers none.
int openEndNotice(qint64 pid);
// Reads a tree laid out like /proc from `path` instead (tests build one); empty: /proc again.
void setRootForTests(const QString& path);
}  // namespace process_info
