#include "util/ui/qt_file_picker.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include "util/ui/dlg_util.h"

namespace {
QWidget* parentWidget(QObject* context) {
    for (QObject* o = context; o; o = o->parent())
        if (auto* w = qobject_cast<QWidget*>(o)) return w->window();
    return nullptr;
}

// Opens the dialog (never a nested event loop) and waits until it closes; the chosen paths, none when
// cancelled.
QCoro::Task<std::optional<QStringList>> run(QFileDialog* dialog) {
    QPointer<QFileDialog> guard(dialog);
    // A long folder name widens the dialog: it stays on screen, with its buttons.
    dlg_util::keepOnScreen(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (!guard) co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
    co_return chosen;
}
}  // namespace

QCoro::Task<std::optional<QStringList>> QtFilePicker::pickFiles(QObject* context, QString initialFolder) {
    auto* dialog = new QFileDialog(parentWidget(context), QString(), initialFolder);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    co_return co_await run(dialog);
}

QCoro::Task<std::optional<QString>> QtFilePicker::pickFolder(QObject* context) {
    auto* dialog = new QFileDialog(parentWidget(context));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    const std::optional<QStringList> chosen = co_await run(dialog);
    if (!chosen) co_return std::nullopt;
    co_return chosen->first();
}
