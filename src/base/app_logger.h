#pragma once
// The application logger: one per process (instance()), at the bottom of the layers so that every file can
// log. Lines stay in memory (the newest kLimit of them) for the in-app log viewer, which follows lineAdded();
// a message longer than kMaxEntryLength characters is cut to that length and says how much was left out.
// With TIDEWELL_LOG_STDERR=1 in the environment every line is also
// written to standard error.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

enum class LogLevel { debug, info, warning, error, verbose, critical };

QString logLevelName(LogLevel level);

struct LogLine {
    QDateTime time;
    LogLevel level;
    QString message;
};

class AppLogger : public QObject {
    Q_OBJECT
public:
    static constexpr int kLimit = 1000;
    static constexpr int kMaxEntryLength = 4000;

    // The process's logger, made on first use.
    static AppLogger& instance();

    void debug(const QString& message) { write(LogLevel::debug, message); }
    void info(const QString& message) { write(LogLevel::info, message); }
    void warning(const QString& message) { write(LogLevel::warning, message); }
    void error(const QString& message) { write(LogLevel::error, message); }
    void verbose(const QString& message) { write(LogLevel::verbose, message); }
    void critical(const QString& message) { write(LogLevel::critical, message); }

    void write(LogLevel level, const QString& message);
    // `message` as an entry holds it: at most kMaxEntryLength characters, then " … (N more characters)".
    static QString bounded(const QString& message);
    const QList<LogLine>& lines() const { return lines_; }
    void clear();

signals:
    void lineAdded(const LogLine& line);
    void cleared();

private:
    QList<LogLine> lines_;
};
