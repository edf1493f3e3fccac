/*
 * Forwards a request for files or a folder to the one installed picker, which is held as a plain
 * pointer and not owned; without a picker the answer is an empty optional, like a cancelled
 * choice.
 */
#include "platform/file_picker.h"

namespace file_picker {
namespace {
FilePicker*& installedPicker() {
    static FilePicker* value = nullptr;
    return value;
}
}  // namespace

void install(FilePicker* picker) { installedPicker() = picker; }
FilePicker* picker() { return installedPicker(); }

QCoro::Task<std::optional<QStringList>> pickFiles(QObject* context, QString initialFolder) {
    if (FilePicker* p = installedPicker()) co_return co_await p->pickFiles(context, std::move(initialFolder));
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> pickFolder(QObject* context) {
    if (FilePicker* p = installedPicker()) co_return co_await p->pickFolder(context);
    co_return std::nullopt;
}
}  // namespace file_picker
