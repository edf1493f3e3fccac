// The remote wizard through its widgets: the option filter and search rules, creating a local, an alias and a
// crypt remote from the real engine's provider list, editing one (only what was changed is sent), the
// network-storage prefill, a refused save, the terminal set-up's command, and the lines of an empty required
// option in the chosen language.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "controller/app_wiring.h"
#include "controller/connection_controller.h"
#include "controller/fetch_remote_list.h"
#include "controller/providers.h"
#include "l10n/localization_scope.h"
#include "support/await_task.h"
#include "support/rclone_engine.h"
#include "support/stub_engine.h"
#include "view/remote/remote_config_dlg.h"

using namespace test_support;

namespace {
// The index counts within the providers shown now, so it holds only until the search text changes.
// It is -1 when the filter hides the provider.
int rowOf(const RemoteConfigDialog& d, const QString& provider) {
    for (int i = 0; i < d.shownProviders().size(); ++i)
        if (d.shownProviders()[i].name == provider) return i;
    return -1;
}

// Types into the field as a user does.
void type(QLineEdit* field, const QString& text) {
    // A null field fails the test but returns only from this helper, so the caller runs on.
    // Selecting everything first makes the typed text replace the old, and each key reaches the
    // field as its own change.
    QVERIFY(field);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

// Leaves out labels hidden inside the given widget, so the lines of a hidden option row are not
// counted. The widget's own parents do not matter.
QStringList visibleLabelTexts(QWidget* w) {
    QCoreApplication::processEvents();  // widgets added to a shown layout show on the next turn of the loop
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisibleTo(w)) out << l->text();
    return out;
}

// Skips the wizard itself, since one of its own labels could hold the same words, and returns the
// first other visible dialog with a matching label.
QDialog* openAlert(const QString& containing) {
    for (QWidget* w : QApplication::allWidgets()) {
        auto* d = qobject_cast<QDialog*>(w);
        if (!d || !d->isVisible() || qobject_cast<RemoteConfigDialog*>(d)) continue;
        for (QLabel* l : d->findChildren<QLabel*>())
            if (l->text().contains(containing)) return d;
    }
    return nullptr;
}
}  // namespace

// The engine is started once for all tests, while the selected connection and the provider list
// are set up anew before each test and data row.
class TestRemoteWizard : public QObject {
    Q_OBJECT
    RcloneEngine engine;

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        engine.start();
    }
    // The order matters: the connection is marked internal and selected before Providers loads, so
    // that the list comes from this engine. The internal mark also decides whether the wizard
    // shows its sign-in notice on the last page.
    void init() {
        app_wiring::resetForTests();
        ConnectionRef c = engine.connection();
        c->isInternal = true;
        ConnectionController::instance().setSelectedForTests(c);
        awaitTask(Providers::instance().init());
        // Guards the tests that follow against an empty or cut-off list, with which the search
        // test would compare little or nothing.
        QVERIFY(Providers::instance().providers().size() > 30);
    }

    // The value must equal one entry of the list exactly, case included. A leading "!" turns the
    // whole list round, not just its first entry, so "!AWS,Ceph" hides Ceph too. An empty value is
    // in no list: hidden by a plain one, shown by a negated one.
    void optionFilter_data() {
        QTest::addColumn<QString>("filter");  // "<none>": absent
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("shown");
        QTest::newRow("absent, empty value") << "<none>" << "" << true;
        QTest::newRow("empty, any value") << "" << "AWS" << true;
        QTest::newRow("empty, empty value") << "" << "" << true;
        QTest::newRow("list, first") << "AWS,Ceph" << "AWS" << true;
        QTest::newRow("list, second") << "AWS,Ceph" << "Ceph" << true;
        QTest::newRow("list, other") << "AWS,Ceph" << "Minio" << false;
        QTest::newRow("list, empty value") << "AWS,Ceph" << "" << false;
        QTest::newRow("list, case counts") << "AWS,Ceph" << "aws" << false;
        QTest::newRow("negated, first") << "!AWS,Ceph" << "AWS" << false;
        QTest::newRow("negated, second") << "!AWS,Ceph" << "Ceph" << false;
        QTest::newRow("negated, other") << "!AWS,Ceph" << "Minio" << true;
        QTest::newRow("negated, empty value") << "!AWS,Ceph" << "" << true;
    }
    void optionFilter() {
        QFETCH(QString, filter);
        QFETCH(QString, value);
        QFETCH(bool, shown);
        // A test column cannot hold an absent string, so the marker is turned into nullopt here
        // and an empty filter stays a present but empty string.
        const std::optional<QString> f = filter == QLatin1String("<none>") ? std::nullopt : std::optional(filter);
        QCOMPARE(RemoteConfigDialog::shouldShowOption(f, value), shown);
    }

    // Only the first row sets the password flag. The next three are masked by name alone, and the
    // last two must stay readable.
    void secretsAreMasked_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isPassword");
        QTest::addColumn<bool>("masked");
        QTest::newRow("password option") << "pass" << true << true;
        QTest::newRow("secret") << "secret_access_key" << false << true;
        QTest::newRow("token") << "token" << false << true;
        QTest::newRow("key") << "key_file_pass" << false << true;
        QTest::newRow("client id") << "client_id" << false << false;
        QTest::newRow("url") << "url" << false << false;
    }
    void secretsAreMasked() {
        QFETCH(QString, name);
        QFETCH(bool, isPassword);
        QFETCH(bool, masked);
        // The arguments go by position: the name is given twice, and the password flag is the
        // eighth. The rest are the same for every row.
        Option o(name, name, QString(), std::nullopt, std::nullopt, {}, false, isPassword, false, QString(),
                 QStringLiteral("string"));
        QCOMPARE(RemoteConfigDialog::isSecretOption(o), masked);
    }

    // The terminal set-up runs the engine by its full path with its configuration file, each one argument.
    void terminalSetUpRunsTheConfiguredEngine() {
        // The first path holds a space, the second a space and a semicolon. Joined into one shell
        // line they would be split or end the command early, so each has to stay a single list
        // element.
        const QStringList command = RemoteConfigDialog::terminalCommand(QStringLiteral("/opt/my rclone/rclone"),
                                                                        QStringLiteral("/home/u/rc; rm x.conf"));
#ifndef Q_OS_WIN
        QCOMPARE(command, (QStringList{"x-terminal-emulator", "-e", "/opt/my rclone/rclone", "--config",
                                       "/home/u/rc; rm x.conf", "config"}));
#endif
        // Compares whole elements, so the full path that ends in the same word does not count;
        // only a bare name, which would be looked up through PATH, fails. This check also runs on
        // Windows, where the exact list is not compared.
        QVERIFY(!command.contains(QStringLiteral("rclone")));
    }

    // A search in any mix of cases keeps the providers whose name or description holds it, and clears the
    // selection; the clear button brings the whole list back.
    void searchFiltersAndClearsTheSelection() {
        RemoteConfigDialog d(QStringLiteral("New Remote"), {});
        d.show();
        QCOMPARE(d.shownProviders().size(), Providers::instance().providers().size());
        // Something has to be selected first, or the checks after the search could not show that
        // typing cleared it.
        d.onSelectedProvider(rowOf(d, "local"));
        QVERIFY(d.isStepComplete(1));
        type(d.findChild<QLineEdit*>("searchField"), QStringLiteral("DrIvE"));
        QVERIFY(!d.isStepComplete(1));
        QCOMPARE(d.selectedIndex(), -1);
        QStringList expected;
        // Walks the full list in its own order, so the comparison below also requires the filter
        // to keep that order.
        for (const ProviderItem& p : Providers::instance().providers())
            if (p.name.toLower().contains("drive") || p.description.toLower().contains("drive")) expected << p.name;
        QStringList shown;
        for (const ProviderItem& p : d.shownProviders()) shown << p.name;
        QCOMPARE(shown, expected);
        // Two empty lists would also be equal; these two names prove that the search found
        // something.
        QVERIFY(shown.contains("drive") && shown.contains("onedrive"));
        // The list view has a model of its own to keep in step with the filter, so its row count
        // is checked apart from shownProviders().
        QCOMPARE(d.findChild<QListView*>("providerList")->model()->rowCount(), int(expected.size()));
        QTest::mouseClick(d.findChild<QWidget*>("clearSearchButton"), Qt::LeftButton);
        QCOMPARE(d.shownProviders().size(), Providers::instance().providers().size());
    }

    // Through the widgets, page by page: the steps mark what is done, page 4 lists what is missing, Save does
    // nothing until "Ready to save", and the engine's config holds the remotes afterwards.
    void createsRemotesFromTheProviderList_data() {
        // The missing items begin with the remote's name, followed by the provider's required
        // options that are still empty. For crypt that makes three: the name, "remote" and
        // "password".
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("fields");  // option, value, option, value ...
        QTest::addColumn<QStringList>("missingFirst");
        QTest::newRow("local") << "local" << "disk" << QStringList{} << QStringList{"Remote name"};
        // Points at "disk", which the row before has created in the shared engine, so the order of
        // the rows matters.
        QTest::newRow("alias") << "alias" << "docs alias" << QStringList{"remote", "disk:/tmp"}
                               << QStringList{"Remote name", "remote"};
        QTest::newRow("crypt") << "crypt" << "vault" << QStringList{"remote", "disk:/tmp/v", "password", "secret1"}
                               << QStringList{"Remote name", "remote", "password"};
    }
    void createsRemotesFromTheProviderList() {
        QFETCH(QString, provider);
        QFETCH(QString, name);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, missingFirst);
        int added = 0;
        // Counts the calls of the callback, which has to come exactly once, after the successful
        // save.
        RemoteConfigDialog d(QStringLiteral("New Remote"), {.onNewRemoteAdded = [&added] { ++added; }});
        d.show();
        // One button serves all pages: it moves on from pages 1 to 3 and saves on page 4, where
        // its text changes. The pointer therefore stays usable through the whole test.
        auto* next = d.findChild<QPushButton*>("nextButton");
        QCOMPARE(d.currentPage(), 1);
        QVERIFY(!d.findChild<QPushButton*>("backButton")->isVisible());
        // Next moves on even with nothing chosen; the marks say what is missing.
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(d.currentPage(), 2);
        d.goToPage(1);
        type(d.findChild<QLineEdit*>("searchField"), provider);
        // Looked up after typing, because the search has changed the indices.
        const int row = rowOf(d, provider);
        QVERIFY(row >= 0);
        auto* list = d.findChild<QListView*>("providerList");
        // List items are no widgets of their own, so the click goes to the viewport, at the middle
        // of the item's rectangle.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        QCOMPARE(d.selectedProvider().name, provider);
        QVERIFY(d.isStepComplete(1));
        QCOMPARE(d.missingItems(), missingFirst);
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(d.currentPage(), 2);
        // If one item is missing it is the name, which belongs to page 3, so page 2 is already
        // complete. That is the case for local; alias and crypt still need their options.
        QCOMPARE(d.isStepComplete(2), missingFirst.size() == 1);
        // Takes the list in pairs. The bound i + 1 leaves the loop unentered for the empty list of
        // the local row.
        for (int i = 0; i + 1 < fields.size(); i += 2) {
            QVERIFY2(d.isOptionRowShown(fields[i]), qPrintable(fields[i]));
            type(d.optionField(fields[i]), fields[i + 1]);
        }
        if (provider == QLatin1String("crypt"))
            QCOMPARE(d.optionField("password")->echoMode(), QLineEdit::Password);
        QVERIFY(d.isStepComplete(2));
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(d.currentPage(), 3);
        QVERIFY(!d.isStepComplete(3));
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(d.currentPage(), 4);
        QCOMPARE(next->text(), QStringLiteral("Save"));
        QVERIFY(!d.readyToSave());
        QVERIFY(visibleLabelTexts(d.findChild<QWidget*>("savePage")).contains("Remote name"));
        QTest::mouseClick(next, Qt::LeftButton);  // nothing happens
        QTest::qWait(50);
        // The wait above gives a save that was wrongly started time to reach the engine. An empty
        // object means that no remote of this name is stored.
        QCOMPARE(engine.call("config/get", Json{{"name", toStd(name)}}).second.size(), 0u);
        QTest::mouseClick(d.findChild<QPushButton*>("backButton"), Qt::LeftButton);
        type(d.findChild<QLineEdit*>("nameField"), name);
        QVERIFY(d.isStepComplete(3));
        d.goToPage(4);
        QVERIFY(d.readyToSave());
        QVERIFY(d.findChild<QLabel*>("readyToSave"));
        QVERIFY(!d.findChild<QLabel*>("oauthNotice"));  // the internal engine
        QSignalSpy saved(&d, &RemoteConfigDialog::saveEnded);
        QTest::mouseClick(next, Qt::LeftButton);
        QVERIFY(saved.wait(20000));
        QCOMPARE(saved.first().first().toBool(), true);
        QCOMPARE(added, 1);

        // Reads the result back from the engine rather than from the wizard. An option that was
        // not stored comes back as an empty string through the default and fails the comparison
        // instead of throwing.
        const Json config = engine.call("config/get", Json{{"name", toStd(name)}}).second;
        QCOMPARE(fromStd(config.value("type", std::string())), provider);
        for (int i = 0; i + 1 < fields.size(); i += 2) {
            const QString stored = fromStd(config.value(toStd(fields[i]), std::string()));
            // The stored form of the password cannot be foretold here, so it only has to exist and
            // differ from what was typed.
            if (fields[i] == QLatin1String("password")) QVERIFY(!stored.isEmpty() && stored != fields[i + 1]);  // obscured
            else QCOMPARE(stored, fields[i + 1]);
        }
        // The application's own list must know the new remote by now, without the test asking for
        // a reload.
        QVERIFY(FetchRemoteList::instance().getRemoteItem(name));
    }

    // An empty required option says so in the chosen language, under its field and in the list of what is
    // missing, as the empty name does.
    void requiredLinesReadInTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("required");
        QTest::newRow("en") << "en" << "This field is required";
        QTest::newRow("de") << "de" << "Dieses Feld ist erforderlich";
        QTest::newRow("ja") << "ja" << "この項目は必須です";
    }
    void requiredLinesReadInTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, required);
        LocalizationScope::instance().setLocale(AppLocale(language));
        // A failed check returns from the test early; the guard still restores English, which the
        // texts compared in the other tests rely on.
        const auto back = qScopeGuard([] { LocalizationScope::instance().setLocale(AppLocale(QStringLiteral("en"))); });
        RemoteConfigDialog d(QStringLiteral("New Remote"), {});
        d.show();
        type(d.findChild<QLineEdit*>("searchField"), QStringLiteral("alias"));
        const int row = rowOf(d, QStringLiteral("alias"));
        QVERIFY(row >= 0);
        auto* list = d.findChild<QListView*>("providerList");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        auto* next = d.findChild<QPushButton*>("nextButton");
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(d.currentPage(), 2);
        QVERIFY(d.isOptionRowShown(QStringLiteral("remote")));
        // Counts whole visible labels equal to the text: one under the field, neither absent nor
        // doubled.
        QCOMPARE(visibleLabelTexts(d.findChild<QWidget*>(QStringLiteral("option_remote"))).count(required), 1);
        d.goToPage(4);
        // the name and the alias's remote, each with the line
        QCOMPARE(visibleLabelTexts(d.findChild<QWidget*>("savePage")).count(required), 2);
    }

    // Edit mode reads the remote's options, shows the name read-only, and sends only what the user changed:
    // neither the stored secret nor an untouched default goes back to the engine.
    void editSendsOnlyTheChangedOptions() {
        // The stub records what it is sent, so the test can read the exact body of the update,
        // which the real engine would not show.
        StubEngine stub;
        stub.on("config/get", StubResponse{.body = "{\"type\":\"crypt\",\"remote\":\"disk:/v\",\"password\":\"OBSCURED\","
                                                   "\"filename_encryption\":\"standard\"}"});
        stub.on("config/update", StubResponse{.body = "{}"});
        stub.on("config/listremotes", StubResponse{.body = "{\"remotes\":[]}"});
        // Replaces the engine chosen in init(). The providers were loaded from the real engine
        // before that, so the wizard knows crypt although the stub is given no provider list.
        ConnectionController::instance().setSelectedForTests(stub.connection());
        RemoteConfigDialog d(QStringLiteral("Edit Remote"), {.editRemoteName = QStringLiteral("vault")});
        d.show();
        // The checks below depend on the stored options, so loading has to finish first; the
        // provider comes from the "type" in the answer.
        awaitTask(d.loadEditedRemote());
        QCOMPARE(d.selectedProvider().name, QStringLiteral("crypt"));
        QCOMPARE(d.currentPage(), 1);
        QCOMPARE(d.findChild<QLabel*>("nameLabel")->text(), QStringLiteral("Remote name* (Read only)"));
        QVERIFY(d.findChild<QLineEdit*>("nameField")->isReadOnly());
        d.goToPage(2);
        QCOMPARE(d.optionField("remote")->text(), QStringLiteral("disk:/v"));
        QCOMPARE(d.optionField("password")->echoMode(), QLineEdit::Password);
        // The one change made: "standard" was loaded, "off" replaces it. The remote and the
        // password are loaded too but left alone.
        d.setOptionValue("filename_encryption", "off");
        d.goToPage(4);
        QVERIFY(d.readyToSave());
        QVERIFY(d.findChild<QLabel*>("oauthNotice"));  // not the internal engine
        QSignalSpy saved(&d, &RemoteConfigDialog::saveEnded);
        // On page 4 this is the same step as pressing Save.
        d.nextPage();
        QVERIFY(saved.wait(10000));
        QCOMPARE(saved.first().first().toBool(), true);
        const QList<StubRequest> updates = stub.requestsTo("config/update");
        QCOMPARE(updates.size(), 1);
        const Json body = Json::parse(updates.first().body.toStdString());
        QCOMPARE(fromStd(body["name"].get<std::string>()), QStringLiteral("vault"));
        // Compares the whole object, so any further option sent along, such as the loaded
        // password, would fail the test.
        QCOMPARE(dumpJson(body["parameters"]), QStringLiteral("{\"filename_encryption\":\"off\"}"));
    }

    // The engine refuses the name: its error text shows and the wizard stays with everything entered.
    void refusedSaveShowsTheEnginesText() {
        RemoteConfigDialog d(QStringLiteral("New Remote"), {});
        d.show();
        d.onSelectedProvider(rowOf(d, "local"));
        // A leading dash is not allowed in a remote name by rclone, so the refusal comes from the
        // real engine and not from a stub.
        d.setEnteredName(QStringLiteral("-bad"));
        d.goToPage(4);
        QSignalSpy saved(&d, &RemoteConfigDialog::saveEnded);
        d.nextPage();
        QVERIFY(saved.wait(30000));
        QCOMPARE(saved.first().first().toBool(), false);
        QVERIFY(d.isVisible());
        QCOMPARE(d.currentPage(), 4);
        QCOMPARE(d.enteredName(), QStringLiteral("-bad"));
        QDialog* alert = nullptr;
        // The alert may open after saveEnded, so it is waited for rather than expected at once.
        QVERIFY(waitUntil([&] { return (alert = openAlert(QStringLiteral("Error"))) != nullptr; }));
        const QStringList texts = visibleLabelTexts(alert);
        QVERIFY2(texts.size() == 2 && texts.contains("Error"), qPrintable(texts.join('|')));
        // the engine's own text, not the general one
        QVERIFY2(!texts.contains("Failed to save remote configuration") && texts.join(' ').contains("name"),
                 qPrintable(texts.join('|')));
        // Closes the alert so that it does not stay open into the tests that follow.
        alert->reject();
    }

    // Opened for a network-storage device: page 2 of the matching provider, the device's name, and the
    // address option filled and sent with the save.
    void networkStoragePrefill_data() {
        // WebDAV takes a whole address with scheme and port in "url"; the other three take the
        // bare host.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("value");
        QTest::newRow("WebDAV") << "WebDAV" << "webdav" << "url" << "https://127.0.0.7:5006";
        QTest::newRow("SFTP") << "SFTP" << "sftp" << "host" << "127.0.0.7";
        QTest::newRow("FTP") << "FTP" << "ftp" << "host" << "127.0.0.7";
        QTest::newRow("SMB") << "SMB" << "smb" << "host" << "127.0.0.7";
    }
    void networkStoragePrefill() {
        QFETCH(QString, method);
        QFETCH(QString, provider);
        QFETCH(QString, option);
        QFETCH(QString, value);
        // The expected name ends in 7, the last number of the device's address. It is a loopback
        // address, so any attempt to connect stays on this machine.
        const SynologyDeviceRef device = SynologyDevice::forAddress(QStringLiteral("127.0.0.7"), QStringLiteral("Unknown"));
        RemoteConfigDialog d(QStringLiteral("New Remote"), {.synologyDevice = device, .synologyConnectionMethod = method});
        d.show();
        // The provider is already chosen from the connection method, so the wizard opens past page
        // 1.
        QCOMPARE(d.currentPage(), 2);
        QCOMPARE(d.selectedProvider().name, provider);
        QCOMPARE(d.enteredName(), QStringLiteral("Synology-7"));
        QCOMPARE(d.optionField(option)->text(), value);
        d.goToPage(4);
        // Only these two go on to save, with nothing entered beyond the prefill. The ftp and smb
        // rows end after the checks above.
        if (provider == QLatin1String("sftp") || provider == QLatin1String("webdav")) {
            QVERIFY(d.readyToSave());
            QSignalSpy saved(&d, &RemoteConfigDialog::saveEnded);
            d.nextPage();
            QVERIFY(saved.wait(20000));
            QCOMPARE(saved.first().first().toBool(), true);
            const Json config = engine.call("config/get", Json{{"name", "Synology-7"}}).second;
            QCOMPARE(fromStd(config.value(toStd(option), std::string())), value);
            // Both saving rows use the same name, so without this the sftp row would meet the
            // remote left by the WebDAV row.
            engine.call("config/delete", Json{{"name", "Synology-7"}});
        }
    }
};

// The macro creates the application before the test object, so the engine member is constructed
// with an application already in place.
QTEST_MAIN(TestRemoteWizard)
#include "test_remote_wizard.moc"
