#pragma once
// The file and folder pickers of the platform, as Qt's file dialog offers them.

#include "platform/file_picker.h"

class QtFilePicker : public FilePicker {
public:
    QCoro::Task<std::optional<QStringList>> pickFiles(QObject* context, QString initialFolder) override;
    QCoro::Task<std::optional<QString>> pickFolder(QObject* context) override;
};
