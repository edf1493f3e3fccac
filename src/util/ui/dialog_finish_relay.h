#pragma once
// Passes on a dialog's first `finished` only. A dialog can emit `finished` twice in one turn (a close event
// that rejects, then another `done`); a coroutine that awaits the signal itself would get the second delivery
// after it has gone on and its waiting state is gone. Awaiting the relay's `relayed` instead is safe: it fires
// once, and it goes with the dialog.

#include <QDialog>
#include <QObject>

class DialogFinishRelay : public QObject {
    Q_OBJECT
public:
    explicit DialogFinishRelay(QDialog* dialog) : QObject(dialog) {
        connect(dialog, &QDialog::finished, this, [this](int result) {
            if (fired_) return;
            fired_ = true;
            emit relayed(result);
        });
    }

signals:
    void relayed(int result);

private:
    bool fired_ = false;
};
