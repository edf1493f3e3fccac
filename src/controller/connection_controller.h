#pragma once
// The single holder of the external connections, the internal connection and the selected connection.

#include <QList>
#include <QObject>

#include "model/connection_info.h"

class ConnectionController : public QObject {
    Q_OBJECT
public:
    static ConnectionController& instance();
    // Tests start from a fresh controller.
    static void resetForTests();

    // The selected connection, or nullptr.
    ConnectionRef selected() const { return selected_; }

signals:
    void stateChanged();

private:
    ConnectionRef selected_;
    friend class ConnectionControllerTestAccess;

public:
    // Sets the selection without any of the selection steps; for tests of code that only reads it.
    void setSelectedForTests(ConnectionRef c) { selected_ = std::move(c); }
};
