#pragma once
// An observable state holder: owns its state, exposes state() and emits stateChanged() once per change.

#include <QObject>
#include <utility>

class NotifierBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void stateChanged();
};

template <class S>
class Notifier : public NotifierBase {
public:
    explicit Notifier(S initial = S{}, QObject* parent = nullptr) : NotifierBase(parent), state_(std::move(initial)) {}
    const S& state() const { return state_; }

    // Publishes a new state and tells the observers once.
    void setState(S next) {
        state_ = std::move(next);
        emit stateChanged();
    }

protected:
    S state_;
};
