/*
 * Edits one engine connection in a working ConnectionInfo and hands it to ConnectionController
 * after a test has succeeded. User edits go through fieldsChanged(), which copies the widgets into
 * the working object and clears the test result; test() sends that object to the engine and sets
 * the result, and save() refuses to go on without it. Both share confirmPlainHttp() and the busy_
 * flag, which turns away a second test or save while one is waiting. The dialog can be destroyed
 * during a co_await, so these coroutines hold a QPointer to it and check that before they touch
 * members again.
 */
#include "view/connection/new_connection_dlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "base/state_scope.h"
#include "base/task.h"
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "l10n/app_localizations.h"
#include "util/ui/dlg_util.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_container_in_dlg.h"
#include "view/components/dialog_frame.h"
#include "view/components/usage_event.h"

// The static lives as long as the program and is returned by reference, so an assignment through
// it replaces the question for later calls. The default ends the choice dialog with false for
// Cancel and true for Proceed, and that value is what the caller awaits.
std::function<QCoro::Task<bool>()>& NewConnectionDialog::confirmPlainHttpHook() {
    static std::function<QCoro::Task<bool>()> hook = []() -> QCoro::Task<bool> {
        const AppLocalizations& l10n = AppLocalizations::of(nullptr);
        QList<ButtonAction> actions;
        actions.append(ButtonAction{l10n.cancel(), [] { dlg_util::popDialog(false); }});
        actions.append(ButtonAction{l10n.proceed(), [] { dlg_util::popDialog(true); }});
        const QString title = l10n.warning();
        const QString message = l10n.credentialsInClearWarning();
        co_return co_await dlg_util::showChoiceDialog(title, message, actions);
    };
    return hook;
}

// The accept() at the end of save() is what makes this return true; a dialog closed with another
// result gives false. Only the result code is used after the wait, so nothing here depends on the
// dialog still existing.
QCoro::Task<bool> NewConnectionDialog::show(QWidget* context, ConnectionRef toEdit) {
    auto* dialog = new NewConnectionDialog(std::move(toEdit));
    const int result = co_await dlg_util::present(dialog, context, false);
    co_return result == QDialog::Accepted;
}

NewConnectionDialog::NewConnectionDialog(ConnectionRef toEdit, QWidget* parent) : QDialog(parent), stored_(std::move(toEdit)) {
    setObjectName(QStringLiteral("newConnectionDialog"));
    dialog_frame::makeFrameless(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (stored_) {
        // The fields work on a copy, so the stored connection stays as it was while the user
        // types. save() later needs both objects: the stored one to name what is replaced, and the
        // copy as its replacement.
        connectionInfo_ = ConnectionInfo::copy(*stored_);
    } else {
        connectionInfo_ = std::make_shared<ConnectionInfo>();
        connectionInfo_->resetControllers();
    }
    ConnectionInfo& c = *connectionInfo_;

    auto* layout =
        dialog_frame::titledColumn(this, new QLabel(stored_ ? l10n.editConnection() : l10n.newConnection()));

    auto* form = new QWidget;
    auto* formLayout = new QVBoxLayout(form);
    // Builds a label, an input and its "required" message in the given layout, and registers the
    // input with its message for refreshErrors(). The signal is textEdited, which fires for typing
    // but not for setText(); test() therefore reads the widgets again itself.
    auto addField = [&](QVBoxLayout* into, const QString& label, const QString& text, const char* name, bool hidden) {
        into->addWidget(new QLabel(label));
        auto* field = new QLineEdit(text);
        field->setObjectName(QString::fromLatin1(name));
        if (hidden) field->setEchoMode(QLineEdit::Password);
        into->addWidget(field);
        auto* error = dialog_frame::failureLabel(l10n.thisFieldIsRequired());
        into->addWidget(error);
        requiredErrors_ << qMakePair(field, error);
        connect(field, &QLineEdit::textEdited, this, [this] { fieldsChanged(); });
        return field;
    };
    displayName_ = addField(formLayout, l10n.displayName(), c.displayNameController, "displayName", false);
    address_ = addField(formLayout, l10n.remoteAddress(), c.remoteAddressController, "remoteAddress", false);
    account_ = new QCheckBox(l10n.thisConnectionUsesAnAccount());
    account_->setObjectName(QStringLiteral("useAccount"));
    account_->setChecked(c.useAccount);
    formLayout->addWidget(account_);
    disableSsl_ = new QCheckBox(l10n.disableSSLVerification());
    disableSsl_->setObjectName(QStringLiteral("disableSSLVerification"));
    disableSsl_->setChecked(c.disableSSLVerification);
    formLayout->addWidget(disableSsl_);
    // Both account inputs, with their labels and messages, sit in one widget, so a single
    // setVisible() shows or hides them together.
    accountFields_ = new QWidget;
    auto* accountLayout = new QVBoxLayout(accountFields_);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    userName_ = addField(accountLayout, l10n.userName(), c.userNameController, "userName", false);
    password_ = addField(accountLayout, l10n.password(), c.passwordController, "password", true);
    formLayout->addWidget(accountFields_);
    // The box was set before its signal was connected, so the starting visibility has to be
    // applied here.
    accountFields_->setVisible(c.useAccount);
    // Hiding the inputs keeps their text, so ticking the box again brings the entries back.
    connect(account_, &QCheckBox::toggled, this, [this](bool on) {
        accountFields_->setVisible(on);
        fieldsChanged();
    });
    // Both boxes are connected only after the inputs exist. fieldsChanged() reads all of them, and
    // the setChecked() calls above would otherwise run it while userName_ and password_ are still
    // null.
    connect(disableSsl_, &QCheckBox::toggled, this, [this] { fieldsChanged(); });

    auto* buttons = new QHBoxLayout;
    // The buttons stay enabled while a task runs; a second click starts a coroutine that ends at
    // once on busy_.
    auto* testButton = new CustomFilledButton(l10n.testConnection(), [this] { task::startDetached(test(), "connection test"); });
    testButton->setObjectName(QStringLiteral("testButton"));
    auto* saveButton = new CustomFilledButton(l10n.save(), [this] { task::startDetached(save(), "connection save"); });
    saveButton->setObjectName(QStringLiteral("saveButton"));
    buttons->addWidget(testButton);
    buttons->addWidget(saveButton);
    formLayout->addLayout(buttons);
    layout->addWidget(new CustomContainerInDlg(form, {.width = 400, .height = std::nullopt, .padding = QMargins(12, 12, 12, 12)}));
    // An input that starts out empty shows its message at once, before anything is typed.
    refreshErrors();
}

// Copies all the widgets, whichever one changed. Only the draft members ending in Controller and
// the two flags are written here; displayName, remoteAddress, userName and password keep their
// values until save().
void NewConnectionDialog::fieldsChanged() {
    ConnectionInfo& c = *connectionInfo_;
    c.displayNameController = displayName_->text();
    c.remoteAddressController = address_->text();
    c.userNameController = userName_->text();
    c.passwordController = password_->text();
    c.useAccount = account_->isChecked();
    c.disableSSLVerification = disableSsl_->isChecked();
    // The test was for the fields as they were: any change, the two boxes included, asks for a new one.
    _isTestPassed = false;
    refreshErrors();
}

void NewConnectionDialog::refreshErrors() {
    for (const auto& [field, error] : requiredErrors_) error->setVisible(field->text().isEmpty());
}

// The comparison with external names is exact, so "Work" and "work" count as different names.
bool NewConnectionDialog::isDuplicateDisplayName(const QString& name) {
    ConnectionController& controller = ConnectionController::instance();
    if (controller.isInternalName(name)) return true;
    for (const ConnectionRef& c : controller.connections())
        if (c->displayName == name) return true;
    return false;
}

// The address alone decides, whether or not an account is used. For http, the host localhost gives
// false, while a host called "nas" gives true.
bool NewConnectionDialog::sendsCredentialsInClear(const ConnectionInfo& connection) {
    const QUrl url(connection.remoteAddressController.trimmed());
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return false;
    // No name lookup happens here: a host name leaves the QHostAddress null and counts as another
    // machine, which is why localhost is compared by name above. An IPv6 host comes from QUrl
    // without its brackets, the form QHostAddress can parse.
    const QHostAddress address(host);
    return address.isNull() || !address.isLoopback();
}

QCoro::Task<void> NewConnectionDialog::test() {
    if (busy_) co_return;
    QPointer<NewConnectionDialog> self(this);
    usage_event::log(QStringLiteral("click_test_connection"));
    fieldsChanged();
    // The test sends the credentials too: it asks first, as saving does.
    const bool mayGo = co_await confirmPlainHttp();
    if (!self || !mayGo) co_return;
    // Set only after the question, because confirmPlainHttp() clears the flag itself once it has
    // been answered.
    busy_ = true;
    const LoadingDialogHandle loading = dlg_util::showLoadingDialog();
    // This shared reference keeps the connection data alive during the request even if the dialog
    // is destroyed.
    const ConnectionRef probe = connectionInfo_;
    const GetVersionResult result = co_await API::getVersion(probe, root_state::rootStateRef());
    // Hidden before the check on the dialog, so the loading indicator goes away even when the
    // dialog is already gone.
    dlg_util::hideLoadingDialog(loading);
    if (!self) co_return;
    busy_ = false;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _isTestPassed = result.statusCode == 200;
    if (_isTestPassed) dlg_util::showMessageDialog(l10n.connectionTest(), l10n.successfullyConnected());
    else dlg_util::showMessageDialog(l10n.connectionTest(), result.error.value_or(l10n.failedToConnect()));
    emit testEnded(_isTestPassed);
}

// Returns true without asking when the address needs no question or was already confirmed. Proceed
// during a test therefore also covers the save that follows; a different address asks again, and
// Cancel is not remembered.
QCoro::Task<bool> NewConnectionDialog::confirmPlainHttp() {
    if (!sendsCredentialsInClear(*connectionInfo_)) co_return true;
    const QString address = connectionInfo_->remoteAddressController.trimmed();
    if (address == plainHttpConfirmedFor_) co_return true;
    QPointer<NewConnectionDialog> self(this);
    busy_ = true;
    // The local copy keeps the callable, and anything it captured, alive while its coroutine is
    // suspended, even if the hook is replaced meanwhile.
    auto ask = confirmPlainHttpHook();
    const bool go = co_await ask();
    if (!self) co_return false;
    busy_ = false;
    if (go) plainHttpConfirmedFor_ = address;
    co_return go;
}

QCoro::Task<void> NewConnectionDialog::save() {
    if (busy_) co_return;
    QPointer<NewConnectionDialog> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto refuse = [this, &l10n](const QString& message) {
        dlg_util::showMessageDialog(l10n.saveError(), message);
        emit saveRefused(message);
    };
    if (!_isTestPassed) {
        refuse(l10n.testConnectionMustBeSuccessful());
        co_return;
    }
    const QString name = displayName_->text();
    if (name.isEmpty()) {
        refuse(l10n.displayNameRequired());
        co_return;
    }
    // In edit mode an unchanged name must pass, since the lookup would find the connection itself:
    // "Home" kept as "Home" is accepted, "Home" changed to "Work" is looked up.
    const bool duplicate = isEditMode() ? name != stored_->displayName && isDuplicateDisplayName(name)
                                        : isDuplicateDisplayName(name);
    if (duplicate) {
        refuse(l10n.displayNameExists());
        co_return;
    }
    const bool mayGo = co_await confirmPlainHttp();
    if (!self || !mayGo) co_return;
    // This is the same object as the draft, not another copy; the assignments below turn the draft
    // texts into the connection's actual values.
    ConnectionRef c = connectionInfo_;
    c->displayName = c->displayNameController;
    c->remoteAddress = c->remoteAddressController;
    c->userName = c->userNameController;
    c->password = c->passwordController;
    ConnectionController& controller = ConnectionController::instance();
    if (!isEditMode()) {
        // Adding runs on its own with its own reference to the connection, so the dialog closes
        // without waiting for it. An edit is awaited first, with busy_ blocking further clicks.
        task::startDetached(controller.addConnection(c), "adding a connection");
    } else {
        busy_ = true;
        co_await controller.editConnection(stored_, c);
        if (!self) co_return;
        busy_ = false;
    }
    accept();
}
