/*
 * Every message goes through write(), which stamps the time, shortens the text, drops the oldest
 * lines to make room and then announces the new line to listeners.
 */
#include "base/app_logger.h"

#include <cstdio>

QString logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return QStringLiteral("debug");
        case LogLevel::info: return QStringLiteral("info");
        case LogLevel::warning: return QStringLiteral("warning");
        case LogLevel::error: return QStringLiteral("error");
        case LogLevel::verbose: return QStringLiteral("verbose");
        case LogLevel::critical: return QStringLiteral("critical");
    }
    return QString();
}

AppLogger& AppLogger::instance() {
    static AppLogger logger;
    return logger;
}

QString AppLogger::bounded(const QString& message) {
    if (message.size() <= kMaxEntryLength) return message;
    qsizetype keep = kMaxEntryLength;
    if (message.at(keep - 1).isHighSurrogate()) --keep;  // never half a character
    // Of 4001 characters 4000 stay and the note says 1; if the 4000th is a high surrogate, 3999
    // stay and it says 2.
    return message.left(keep) + QStringLiteral(" \u2026 (%1 more characters)").arg(message.size() - keep);
}

void AppLogger::write(LogLevel level, const QString& message) {
    LogLine line{QDateTime::currentDateTime(), level, bounded(message)};
    while (lines_.size() >= kLimit) lines_.removeFirst();
    lines_.append(line);
    // Read once, at the first write; changing the variable later in the run has no effect.
    static const bool toStderr = qEnvironmentVariable("TIDEWELL_LOG_STDERR") == QLatin1String("1");
    if (toStderr) {
        std::fprintf(stderr, "%s [%s] %s\n", qPrintable(line.time.toString(Qt::ISODateWithMs)),
                     qPrintable(logLevelName(level)), qPrintable(line.message));
    }
    // Emitted after the append, so a directly connected slot already finds the line in lines().
    emit lineAdded(line);
}

void AppLogger::clear() {
    lines_.clear();
    emit cleared();
}
