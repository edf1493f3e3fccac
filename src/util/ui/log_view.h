#pragma once
// The application log as a list, newest first, in dark colours; follows the logger as lines arrive.

#include <QListWidget>

class AppLogger;
struct LogLine;

class LogView : public QListWidget {
    Q_OBJECT
public:
    explicit LogView(AppLogger& logger, QWidget* parent = nullptr);
    // The colour of a line of `level` (verbose lines are yellow).
    static QColor colorOf(int level);

private:
    void addLine(const LogLine& line);
};
