#pragma once
// Small services of the local machine: opening a folder in the file manager, masking a secret for the log,
// ending the process in order.

#include <QString>
#include <optional>

namespace common {
// The program and arguments that show the local folder `remote` + `path` in the file manager: "explorer" with
// backslashes on Windows, "xdg-open" elsewhere. The folder is one argument; no shell is involved.
std::pair<QString, QStringList> fileManagerCommand(const QString& remote, const QString& path);
// Starts the file manager on that folder; returns at once, the outcome is not observed.
void openInFileManager(const QString& remote, const QString& path);
// "N/A" for an absent or empty value, else one "*" per character.
QString maskString(const std::optional<QString>& value);
// Removes the run's temporary folder and ends the process with `exitCode`. While the event loop runs this
// only ends the loop and returns: start-up then ends the network and database work before the process
// ends, so that nothing is torn down under a thread that is still busy. Without an application object the
// process ends at once.
void exitApp(int exitCode);
}  // namespace common
