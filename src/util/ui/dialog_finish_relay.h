#pragma once
// Passes on a dialog's first `finished` only. A dialog can emit `finished` twice in one turn (a close event
// that rejects, then another `done`); a coroutine that awaits the signal itself would get the second delivery
// after it has gone on and its waiting state is gone. Awaiting the relay's `relayed` instead is safe: it fires
// once, also for a dialog destroyed without finishing, whose waiter would otherwise wait for ever.

#include <QDialog>
#include <QTimer>
#include <QObject>

class DialogFinishRelay : public QObject {
    Q_OBJECT
public:
    // The relay outlives the dialog: its waiter deletes it.
    explicit DialogFinishRelay(QDialog* dialog) {
        connect(dialog, &QDialog::finished, this, [this](int result) { relay(result); });
        // A dialog that goes without finishing (its window closed under it) ends the wait all the same, as
        // rejected, from the event loop rather than from inside its destruction.
        connect(dialog, &QObject::destroyed, this,
                [this] { QTimer::singleShot(0, this, [this] { relay(QDialog::Rejected); }); });
    }

signals:
    void relayed(int result);

private:
    void relay(int result) {
        if (fired_) return;
        fired_ = true;
        emit relayed(result);
    }
    bool fired_ = false;
};
