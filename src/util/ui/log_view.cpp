/*
 * Shows the log as a list that mirrors the logger. The constructor first replays the lines the
 * logger already holds through addLine, then connects addLine to the signal for new ones, so old
 * and new lines are formatted, coloured and trimmed alike. When the logger is cleared, the list
 * empties with it.
 */
#include "util/ui/log_view.h"

#include <QFontDatabase>

#include "base/app_logger.h"

QColor LogView::colorOf(int level) {
    switch (static_cast<LogLevel>(level)) {
        case LogLevel::debug: return QColor(0xFF9E9E9E);
        case LogLevel::info: return QColor(0xFFE0E0E0);
        case LogLevel::warning: return QColor(0xFFFFA726);
        case LogLevel::error: return QColor(0xFFEF5350);
        case LogLevel::verbose: return QColor(0xFFFFEB3B);
        case LogLevel::critical: return QColor(0xFFE040FB);
    }
    // Reached by a number outside the enum, since the level arrives as a plain int; such a line
    // gets the same grey as info.
    return QColor(0xFFE0E0E0);
}

LogView::LogView(AppLogger& logger, QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("logView"));
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setWordWrap(true);
    setUniformItemSizes(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setStyleSheet(QStringLiteral("QListWidget#logView { background-color: #1e1e1e; color: #e0e0e0; border: none; }"
                                 "QListWidget#logView::item { padding: 2px 6px; border-bottom: 1px solid #2c2c2c; }"
                                 "QListWidget#logView::item:selected { background-color: #37474f; }"));
    // Each line goes in at row 0, so the last one replayed ends up on top.
    for (const LogLine& line : logger.lines()) addLine(line);
    connect(&logger, &AppLogger::lineAdded, this, &LogView::addLine);
    connect(&logger, &AppLogger::cleared, this, &QListWidget::clear);
}

void LogView::addLine(const LogLine& line) {
    // The three-argument arg() fills the places in one pass, so a "%1" inside the message stays as
    // written.
    auto* item = new QListWidgetItem(QStringLiteral("%1  [%2]  %3")
                                         .arg(line.time.toString(QStringLiteral("HH:mm:ss")),
                                              logLevelName(line.level).toUpper(), line.message));
    item->setForeground(colorOf(static_cast<int>(line.level)));
    insertItem(0, item);  // newest first
    // the list holds what the logger holds: the oldest line leaves as a new one arrives
    while (count() > AppLogger::kLimit) delete takeItem(count() - 1);
}
