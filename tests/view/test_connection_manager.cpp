// The connection manager and its connection dialog through their widgets: the dialog's defaults and required
// marks, Test against real engines with and without credentials and against the TLS stub, a change after a
// passed Test, the display-name rules, the question before plain http to another machine, the encrypted
// store; the manager's cards, Connect on a second real engine, Delete, and the self-update's result.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "platform/preference_store.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"
#include "util/secure_shared_preferences.h"
#include "util/ui/dlg_util.h"
#include "view/connection/connection_manager_dlg.h"
#include "view/connection/new_connection_dlg.h"

using namespace test_support;

namespace {
void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    if (text.isEmpty()) QTest::keyClick(field, Qt::Key_Delete);
    else QTest::keyClicks(field, text);
}

QStringList shownTexts(QWidget* w, bool settle = true) {
    if (settle) QCoreApplication::processEvents();  // widgets added to a shown layout show on the next turn
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisibleTo(w)) out << l->text();
    return out;
}

QWidget* visibleDialogWith(const QString& text) {
    QCoreApplication::processEvents();
    for (QWidget* w : QApplication::allWidgets()) {
        auto* d = qobject_cast<QDialog*>(w);
        if (d && d->isVisible() && shownTexts(d, false).contains(text)) return d;
    }
    return nullptr;
}

// Presses Test and waits for its end; the message dialog it opens is closed.
bool pressTest(NewConnectionDialog& d) {
    QSignalSpy ended(&d, &NewConnectionDialog::testEnded);
    QTest::mouseClick(d.findChild<QPushButton*>("testButton"), Qt::LeftButton);
    if (!ended.wait(20000)) return false;
    QTest::qWait(10);
    dlg_util::popDialog(true);
    return ended.first().first().toBool();
}

// Presses Save: the refusal's text, or empty when the dialog closed saved.
QString pressSave(NewConnectionDialog& d) {
    QSignalSpy refused(&d, &NewConnectionDialog::saveRefused);
    QSignalSpy closed(&d, &QDialog::finished);
    QTest::mouseClick(d.findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    waitUntil([&] { return !refused.isEmpty() || !closed.isEmpty(); }, 10000);
    QTest::qWait(10);
    if (!refused.isEmpty()) {
        dlg_util::popDialog(true);
        return refused.first().first().toString();
    }
    return closed.isEmpty() ? QStringLiteral("<nothing>") : QString();
}

void fill(NewConnectionDialog& d, const QString& name, const QString& address, const QString& user,
          const QString& password) {
    type(d.displayNameField(), name);
    type(d.addressField(), address);
    type(d.userNameField(), user);
    type(d.passwordField(), password);
}
}  // namespace

class TestConnectionManager : public QObject {
    Q_OBJECT
    std::unique_ptr<MemoryPreferenceStore> store;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() {
        store = std::make_unique<MemoryPreferenceStore>();
        SecureSharedPreferences::resetForTests();
        awaitTask(SecureSharedPreferences::getInstance(store.get()));
        app_wiring::resetForTests();
        awaitTask(ConnectionController::instance().init());
    }

    void newConnectionStartsWithTheDefaults() {
        NewConnectionDialog d(nullptr);
        d.show();
        QCOMPARE(d.addressField()->text(), QStringLiteral("http://127.0.0.1:5572"));
        QVERIFY(d.accountBox()->isChecked());
        QVERIFY(!d.certificateBox()->isChecked());
        QCOMPARE(d.passwordField()->echoMode(), QLineEdit::Password);
        QCOMPARE(shownTexts(&d).count("This field is required"), 3);  // name, user name, password
        QCOMPARE(pressSave(d), QStringLiteral("Test connection must be successful before saving."));
    }

    // With the engine's credentials the test passes; without an account, or with a wrong password, it fails;
    // an engine that asks for none passes without an account.
    void testProbesWithTheFieldsAsTheyStand() {
        RcloneEngine engine;
        engine.start();
        RcloneEngine open;
        open.start({.configText = {}, .extraArgs = {"--rc-user=", "--rc-pass=", "--rc-no-auth"}});
        NewConnectionDialog d(nullptr);
        d.show();
        fill(d, "second", engine.url(), engine.user(), engine.password());
        QVERIFY(pressTest(d));
        QVERIFY(d.isTestPassed());
        type(d.passwordField(), "wrong");
        QVERIFY(!d.isTestPassed());
        QVERIFY(!pressTest(d));
        type(d.passwordField(), engine.password());
        d.accountBox()->setChecked(false);
        QVERIFY(!pressTest(d));
        type(d.addressField(), open.url());
        QVERIFY(pressTest(d));
    }

    // The TLS stub's self-signed certificate fails the test until the certificate box is ticked.
    void certificateCheckFollowsItsBox() {
        StubEngine stub(StubEngine::Transport::tls);
        stub.on("core/version", StubResponse{.body = "{\"os\":\"linux\",\"version\":\"v1.60.1\"}"});
        NewConnectionDialog d(nullptr);
        d.show();
        fill(d, "tls", stub.url(), "user", "pass");
        QVERIFY(!pressTest(d));
        d.certificateBox()->setChecked(true);
        QVERIFY(pressTest(d));
        QCOMPARE(d.connectionInfo()->rcloneVersion, QStringLiteral("v1.60.1"));
    }

    // After a passed test, any change (an address character, the certificate box, the account box) asks for a
    // new one; the names of other connections and the internal connection's name are refused; a saved
    // connection is stored encrypted, its password nowhere in clear.
    void saveRules() {
        RcloneEngine engine;
        engine.start();
        awaitTask(ConnectionController::instance().addConnection(
            [] {
                auto c = std::make_shared<ConnectionInfo>();
                c->displayName = QStringLiteral("alpha");
                c->resetControllers();
                return c;
            }()));
        NewConnectionDialog d(nullptr);
        d.show();
        fill(d, "alpha", engine.url(), engine.user(), engine.password());
        QVERIFY(pressTest(d));
        QCOMPARE(pressSave(d), QStringLiteral("Display name already exists. Please enter a different display name."));
        type(d.displayNameField(), ConnectionInfo::kInternalDisplayName);
        QVERIFY(pressTest(d));
        QCOMPARE(pressSave(d), QStringLiteral("Display name already exists. Please enter a different display name."));
        type(d.displayNameField(), "");
        QVERIFY(pressTest(d));
        QCOMPARE(pressSave(d), QStringLiteral("Display name cannot be empty. Please enter a display name."));
        type(d.displayNameField(), "second");
        QVERIFY(pressTest(d));
        type(d.addressField(), engine.url() + "0");
        QCOMPARE(pressSave(d), QStringLiteral("Test connection must be successful before saving."));
        type(d.addressField(), engine.url());
        QVERIFY(pressTest(d));
        d.certificateBox()->setChecked(true);
        QCOMPARE(pressSave(d), QStringLiteral("Test connection must be successful before saving."));
        QVERIFY(pressTest(d));
        d.accountBox()->setChecked(false);
        d.accountBox()->setChecked(true);
        QCOMPARE(pressSave(d), QStringLiteral("Test connection must be successful before saving."));
        QVERIFY(pressTest(d));
        bool asked = false;
        NewConnectionDialog::confirmPlainHttpHook() = [&asked]() -> QCoro::Task<bool> {
            asked = true;
            co_return true;
        };
        QCOMPARE(pressSave(d), QString());
        QVERIFY(!asked);  // loopback
        QVERIFY(waitUntil([] { return ConnectionController::instance().connections().size() == 2; }));
        const ConnectionRef saved = ConnectionController::instance().connections().last();
        QCOMPARE(saved->displayName, QStringLiteral("second"));
        QCOMPARE(saved->password, engine.password());
        for (const QString& key : store->keys())
            QVERIFY2(!store->getString(key).value_or(QString()).contains(engine.password()), qPrintable(key));

        // Editing keeps its own name.
        NewConnectionDialog edit(saved);
        edit.show();
        QVERIFY(pressTest(edit));
        QCOMPARE(pressSave(edit), QString());
    }

    // The test sends the credentials as well: towards another machine over plain http it asks first, and
    // when the user declines, nothing is sent and the test has not passed.
    void testAsksBeforeSendingInTheClear() {
        int asked = 0;
        const auto previous = NewConnectionDialog::confirmPlainHttpHook();
        NewConnectionDialog::confirmPlainHttpHook() = [&asked]() -> QCoro::Task<bool> {
            asked += 1;
            co_return false;
        };
        NewConnectionDialog d(nullptr);
        d.show();
        fill(d, "far", QStringLiteral("http://192.0.2.1:5572"), QStringLiteral("user"), QStringLiteral("secret"));
        QSignalSpy ended(&d, &NewConnectionDialog::testEnded);
        QTest::mouseClick(d.findChild<QPushButton*>("testButton"), Qt::LeftButton);
        QTRY_COMPARE(asked, 1);
        QVERIFY(!ended.wait(800));
        QVERIFY(!d.isTestPassed());
        QCOMPARE(pressSave(d), QStringLiteral("Test connection must be successful before saving."));
        NewConnectionDialog::confirmPlainHttpHook() = previous;
    }

    void plainHttpToAnotherMachineAsks_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("asks");
        QTest::newRow("http elsewhere") << "http://192.168.1.5:5572" << true;
        QTest::newRow("http by name") << "http://nas.local:5572" << true;
        QTest::newRow("https elsewhere") << "https://192.168.1.5:5572" << false;
        QTest::newRow("loopback") << "http://127.0.0.1:5572" << false;
        QTest::newRow("loopback range") << "http://127.0.0.5:5572" << false;
        QTest::newRow("localhost") << "http://localhost:5572" << false;
        QTest::newRow("ipv6 loopback") << "http://[::1]:5572" << false;
    }
    void plainHttpToAnotherMachineAsks() {
        QFETCH(QString, address);
        QFETCH(bool, asks);
        ConnectionInfo c;
        c.remoteAddressController = address;
        QCOMPARE(NewConnectionDialog::sendsCredentialsInClear(c), asks);
    }

    // The manager over an internal connection and two external ones: Connect selects the second real engine
    // even though the selected one no longer answers; the selected one cannot be deleted, another can (and
    // its jobs go); a failed Connect keeps the selection; the self-update shows its result.
    void managerConnectsDeletesAndUpdates() {
        RcloneEngine second;
        second.start();
        ConnectionController& controller = ConnectionController::instance();
        QStringList deletedJobs;
        controller.hooks().deleteJobsByConnectionName = [&deletedJobs](QString name) -> QCoro::Task<void> {
            deletedJobs << name;
            co_return;
        };
        auto internal = std::make_shared<ConnectionInfo>();
        internal->isInternal = true;
        internal->displayName = ConnectionInfo::kInternalDisplayName;
        internal->remoteAddress = QStringLiteral("http://127.0.0.1:1");
        internal->resetControllers();
        awaitTask(controller._saveInternalConnection(internal));
        ConnectionRef remote = second.connection();
        remote->displayName = QStringLiteral("second");
        remote->resetControllers();
        ConnectionRef gone = StubEngine().connection();
        gone->displayName = QStringLiteral("gone");
        gone->resetControllers();
        awaitTask(controller.addConnection(gone));  // selected: nothing was
        awaitTask(controller.addConnection(remote));

        QWidget host;
        host.resize(1000, 800);
        host.show();
        QPointer<ConnectionManagerDialog> m = ConnectionManagerDialog::show(&host);
        QVERIFY(waitUntil([&] { return m->findChildren<QWidget*>("externalCard").size() == 2; }, 30000));
        QVERIFY(m->findChild<QWidget*>("embeddedCard"));
        QVERIFY2(shownTexts(m).contains("Selected: gone"), qPrintable(shownTexts(m).join("|")));

        auto cardOf = [&](const QString& name) -> QWidget* {
            for (QWidget* c : m->findChildren<QWidget*>("externalCard"))
                if (c->property("displayName").toString() == name) return c;
            return nullptr;
        };
        QSignalSpy connected(m.data(), &ConnectionManagerDialog::connectEnded);
        QTest::mouseClick(cardOf("second")->findChild<QPushButton*>("connectButton"), Qt::LeftButton);
        QVERIFY(connected.wait(20000));
        QCOMPARE(connected.first().first().toBool(), true);
        QCOMPARE(controller.selected()->displayName, QStringLiteral("second"));
        QVERIFY(shownTexts(m).contains("Selected: second"));
        QCOMPARE(cardOf("second")->findChild<QPushButton*>("connectButton")->text(), QStringLiteral("Connected"));
        QCOMPARE(cardOf("second")->findChildren<QLabel*>().value(3)->text(), QStringLiteral("Rclone Version: v1.60.1-DEV"));

        QTest::mouseClick(cardOf("second")->findChild<QPushButton*>("deleteButton"), Qt::LeftButton);
        QVERIFY(waitUntil([] { return visibleDialogWith("Cannot delete selected connection") != nullptr; }));
        qobject_cast<QDialog*>(visibleDialogWith("Cannot delete selected connection"))->reject();
        QCOMPARE(controller.connections().size(), 2);

        connected.clear();
        QTest::mouseClick(cardOf("gone")->findChild<QPushButton*>("connectButton"), Qt::LeftButton);
        QVERIFY(connected.wait(20000));
        QCOMPARE(connected.first().first().toBool(), false);
        QCOMPARE(controller.selected()->displayName, QStringLiteral("second"));
        QVERIFY(waitUntil([] { return visibleDialogWith("Connection failed") != nullptr; }));
        qobject_cast<QDialog*>(visibleDialogWith("Connection failed"))->reject();

        QTest::mouseClick(cardOf("gone")->findChild<QPushButton*>("deleteButton"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return m->findChildren<QWidget*>("externalCard").size() == 1; }));
        QCOMPARE(deletedJobs, QStringList{"gone"});

        // The self-update: a spinner while it runs, then its code.
        ConnectionManagerDialog::confirmSelfUpdateHook() = [](QWidget*, QString) -> QCoro::Task<bool> { co_return true; };
        bool spinnerSeen = false;
        ConnectionManagerDialog::selfUpdateHook() = [&spinnerSeen, m]() -> QCoro::Task<int> {
            spinnerSeen = m && m->isSelfUpdating() && m->findChild<QWidget*>("selfUpdateSpinner");
            co_return 3;
        };
        QSignalSpy updated(m.data(), &ConnectionManagerDialog::selfUpdateEnded);
        QTest::mouseClick(m->findChild<QPushButton*>("selfUpdateButton"), Qt::LeftButton);
        QVERIFY(!updated.isEmpty() || updated.wait(10000));
        QCOMPARE(updated.first().first().toInt(), 3);
        QVERIFY(spinnerSeen);
        QVERIFY(waitUntil([] { return visibleDialogWith("Rclone selfupdate failed: 3") != nullptr; }));
        QCOMPARE(ConnectionManagerDialog::selfUpdateResultText(nullptr, 3), QStringLiteral("Rclone selfupdate failed: 3"));
        QCOMPARE(ConnectionManagerDialog::selfUpdateResultText(nullptr, 0), QStringLiteral("Rclone selfupdate succeeded"));
        QVERIFY(m->findChild<QPushButton*>("selfUpdateButton"));
    }

    void managerWithoutInternalOrSelection() {
        ConnectionManagerDialog m;
        m.show();
        QVERIFY(!m.findChild<QWidget*>("embeddedCard"));
        QVERIFY(!m.findChild<QWidget*>("selectedLine"));
        QVERIFY(m.findChild<QWidget*>("newConnectionButton"));
    }
};

QTEST_MAIN(TestConnectionManager)
#include "test_connection_manager.moc"
