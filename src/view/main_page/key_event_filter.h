#pragma once
// Hands every key event of this process's windows to the window's key handler before the focused control
// sees it. Installed on the application, it looks at events addressed to a window (each key press reaches
// exactly one window first, whichever control then has the focus) and never stops one.

#include <QObject>
#include <QPointer>

#include "controller/key_handler.h"

class KeyEventFilter : public QObject {
    Q_OBJECT
public:
    KeyEventFilter(StateScope* scope, key_handler::Hooks hooks, QObject* parent = nullptr);
    ~KeyEventFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<StateScope> scope_;
    key_handler::Hooks hooks_;
};
