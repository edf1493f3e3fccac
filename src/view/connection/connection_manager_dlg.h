#pragma once
// The connection manager: the engine the application talks to and the list of engines. The internal
// connection (the engine this application starts) has a card with Connect and Self Update; each external
// connection has a card with Connect, Edit and Delete; New Connection adds one. Connections are told apart by
// their display names.

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>

#include "model/connection_info.h"

class QVBoxLayout;
class QWidget;

class ConnectionManagerDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::show;
    // Opens the manager on `context` (a click outside closes it) and returns at once.
    static ConnectionManagerDialog* show(QWidget* context);

    explicit ConnectionManagerDialog(QWidget* parent = nullptr);

    // Reloads the stored connections (ConnectionController::init) and rebuilds.
    QCoro::Task<void> _initialize();
    void rebuild();
    bool isSelfUpdating() const { return _isSelfUpdating; }

    QCoro::Task<void> _handleEmbeddedRcloneConnectButtonPress();
    QCoro::Task<void> _handleExternalRcloneConnectPress(ConnectionRef connection);
    QCoro::Task<void> _handleNewConnectionPress();
    QCoro::Task<void> _handleExternalRcloneEditPress(ConnectionRef connection);
    QCoro::Task<void> _handleExternalRcloneDeletePress(ConnectionRef connection);
    // The confirmation, then the update.
    QCoro::Task<void> _handleSelfUpdatePress();
    QCoro::Task<void> _handleSelfUpdate();

    // "Connection failed" with `errorMessage`, else the general advice.
    static void showConnectionFailedDialog(QWidget* context, const std::optional<QString>& errorMessage = std::nullopt);
    // The text of the self-update's result dialog.
    static QString selfUpdateResultText(const QObject* context, int code);

    // Replaced by tests: the update of the local engine (by default EmbeddedRcloneManager::selfUpdate with
    // the configured executable) and the question before it (true: proceed).
    static std::function<QCoro::Task<int>()>& selfUpdateHook();
    static std::function<QCoro::Task<bool>(QWidget*, QString executablePath)>& confirmSelfUpdateHook();

signals:
    void rebuilt();
    void connectEnded(bool connected);
    void selfUpdateEnded(int code);

private:
    QWidget* buildEmbeddedRcloneCard(const ConnectionRef& internal);
    QWidget* buildExternalRcloneCard(const ConnectionRef& connection);
    void notice(const QString& title, const QString& message);

    bool _isSelfUpdating = false;
    QVBoxLayout* content_ = nullptr;
};
