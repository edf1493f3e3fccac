#pragma once
// The platform's pickers of local files and folders, as code without widgets reaches them. The user
// interface installs one at start-up; tests install their own. With none installed every pick is cancelled.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class FilePicker {
public:
    virtual ~FilePicker() = default;
    // Several existing files, opened in `initialFolder` (empty: the picker's own choice); none when cancelled.
    virtual QCoro::Task<std::optional<QStringList>> pickFiles(QObject* context, QString initialFolder) = 0;
    // One existing folder; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFolder(QObject* context) = 0;
};

namespace file_picker {
void install(FilePicker* picker);
FilePicker* picker();
// The installed picker's choice, or none when no picker is installed.
QCoro::Task<std::optional<QStringList>> pickFiles(QObject* context, QString initialFolder);
QCoro::Task<std::optional<QString>> pickFolder(QObject* context);
}  // namespace file_picker
