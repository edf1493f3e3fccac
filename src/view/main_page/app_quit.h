#pragma once
// Quitting the application from the main instance: one question that names the transfers of every window,
// then, when the engine is to stop with the application, every window's jobs stopped through the engine and
// recorded in that window's history, the further windows ended, the engine stopped and the process ended.

#include <QCoroTask>
#include <QString>
#include <QStringList>

class QWidget;
class StateScope;

namespace app_quit {
// The question's message: whether the transfers stop or go on, with their names.
QString confirmationText(const QWidget* context, bool killRclone, const QStringList& transfers);
// The quit (the tray's Exit). True when it broke off on an error; false when it was cancelled or went
// through (then the process ends).
QCoro::Task<bool> processMainAppQuit(QWidget* context, StateScope* scope);
}  // namespace app_quit
