#pragma once
// The global alert: code without a screen hands a text (which may hold ANSI colour codes) to the main page,
// which shows it once and clears it.

#include <QString>

#include "base/notifier.h"
#include "base/state_scope.h"

struct AlertState {
    QString message;
    bool show = false;
};

class AlertNotifier : public Notifier<AlertState> {
    Q_OBJECT
public:
    // A second alert before the first was shown replaces it.
    void showAlert(const QString& text) { setState(AlertState{text, true}); }
    void clearAlert() { setState(AlertState{}); }
};

inline const Provider<AlertNotifier> globalAlertProvider{
    "globalAlertProvider", [](StateScope&) { return std::make_unique<AlertNotifier>(); }};
