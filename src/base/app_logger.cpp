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

void AppLogger::write(LogLevel level, const QString& message) {
    LogLine line{QDateTime::currentDateTime(), level, message};
    while (lines_.size() >= kLimit) lines_.removeFirst();
    lines_.append(line);
    static const bool toStderr = qEnvironmentVariable("TIDEWELL_LOG_STDERR") == QLatin1String("1");
    if (toStderr) {
        std::fprintf(stderr, "%s [%s] %s\n", qPrintable(line.time.toString(Qt::ISODateWithMs)),
                     qPrintable(logLevelName(level)), qPrintable(message));
    }
    emit lineAdded(line);
}

void AppLogger::clear() {
    lines_.clear();
    emit cleared();
}
