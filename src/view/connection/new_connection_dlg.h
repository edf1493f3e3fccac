#pragma once
// The dialog in which an external engine connection is added or edited. A connection is saved only after a
// successful Test, and any change of its fields after that Test asks for a new one. Nothing is stored before
// Save.

#include <QCoroTask>
#include <QDialog>
#include <functional>

#include "model/connection_info.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QWidget;

class NewConnectionDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::show;
    // Opens the dialog on `context` (not closed by a click outside) and waits: true when it was saved.
    // `toEdit` absent: a new connection, handed to `onSave` (by default the controller's addConnection).
    static QCoro::Task<bool> show(QWidget* context, ConnectionRef toEdit = nullptr);

    explicit NewConnectionDialog(ConnectionRef toEdit, QWidget* parent = nullptr);

    bool isEditMode() const { return stored_ != nullptr; }
    bool isTestPassed() const { return _isTestPassed; }
    const ConnectionRef& connectionInfo() const { return connectionInfo_; }
    // An external connection has this display name, or it is the internal connection's name.
    static bool isDuplicateDisplayName(const QString& name);
    // Whether saving asks first: plain http to an address that is not this machine's loopback.
    static bool sendsCredentialsInClear(const ConnectionInfo& connection);

    QCoro::Task<void> test();
    QCoro::Task<void> save();
    // Asks whether to save a connection whose credentials would travel unencrypted; tests answer it.
    static std::function<QCoro::Task<bool>()>& confirmPlainHttpHook();

    QLineEdit* displayNameField() const { return displayName_; }
    QLineEdit* addressField() const { return address_; }
    QLineEdit* userNameField() const { return userName_; }
    QLineEdit* passwordField() const { return password_; }
    QCheckBox* accountBox() const { return account_; }
    QCheckBox* certificateBox() const { return disableSsl_; }

signals:
    void testEnded(bool passed);
    void saveRefused(const QString& message);

private:
    void fieldsChanged();
    void refreshErrors();

    ConnectionRef stored_;
    ConnectionRef connectionInfo_;
    bool _isTestPassed = false;
    bool busy_ = false;
    // The address whose plain-http question the user answered with Proceed; asked again for another one.
    QString plainHttpConfirmedFor_;
    // Asks before credentials go over plain http to another machine; true when they may go.
    QCoro::Task<bool> confirmPlainHttp();
    QLineEdit* displayName_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* userName_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* account_ = nullptr;
    QCheckBox* disableSsl_ = nullptr;
    QWidget* accountFields_ = nullptr;
    QList<QPair<QLineEdit*, QLabel*>> requiredErrors_;
};
