// The job configuration document: the keys in their fixed order with the wizard's defaults, schedule fields
// without blanks, the fallbacks of a document that lacks keys, and documents that cannot be read.
#include <QTest>

#include "model/job_config.h"

// Everything goes through toJson() and fromJson(), with no engine and no database. The written
// form is compared as exact text, since a change of key order, key name or default would change
// the documents that jobs store.
class TestJobConfig : public QObject {
    Q_OBJECT
  private slots:
    void defaultsInTheFixedOrder() {
        JobConfig c;
        c.source = "/";
        c.sourcePath = "/home/a";
        c.target = "gdrive";
        c.targetPath = "backup/é";
        c.excludeRulesEnabled = {"*.gdoc"};
        // The enabled rules are written apart from the list of all rules: the rule set above shows
        // in "excludeRulesEnabled" while "excludeRules" stays empty. The accented letter is
        // written as it is, not as an escape.
        QCOMPARE(
            c.toJson(),
            QString("{\"source\":\"/\",\"sourcePath\":\"/home/"
                    "a\",\"target\":\"gdrive\",\"targetPath\":\"backup/é\","
                    "\"syncDirection\":0,\"createEmptyDir\":true,\"transfers\":4,\"multiThreadStreams\":4,"
                    "\"numEqualityCheckers\":8,\"resyncEnabled\":false,\"checkSumEnabled\":false,"
                    "\"forceSync\":false,"
                    "\"retries\":3,\"maxSize\":\"\",\"maxSizeEnabled\":false,\"maxAge\":\"\","
                    "\"maxAgeEnabled\":false,"
                    "\"maxDepth\":\"\",\"maxDepthEnabled\":false,\"excludeRules\":[],\"excludeRulesEnabled\":"
                    "[\"*.gdoc\"],"
                    "\"enableScheduling\":false,\"minutes\":\"\",\"hours\":\"\",\"daysOfWeek\":\"\","
                    "\"daysOfMonth\":\"\","
                    "\"months\":\"\"}"));
        JobConfig none;
        // An unset source or target is written as null, an unset path as an empty text.
        QVERIFY(none.toJson().startsWith("{\"source\":null,\"sourcePath\":\"\",\"target\":null,"));
    }

    void scheduleFieldsAreStoredWithoutBlanks() {
        JobConfig c;
        c.minutes = " 1, 3 - 5 ,10-20/5 ";
        c.hours = "2";
        const JobConfig back = JobConfig::fromJson(c.toJson());
        // Blanks go inside a range as well as around the commas: " 1, 3 - 5 ,10-20/5 " comes back
        // as "1,3-5,10-20/5".
        QCOMPARE(back.minutes, QString("1,3-5,10-20/5"));
        QCOMPARE(back.hours, QString("2"));
    }

    // The values differ from the defaults where it matters, such as 16 transfers against 4 and 0
    // streams against 4, so a key lost on reading would come back as its default and show in the
    // text.
    void aDocumentRoundTrips() {
        JobConfig c;
        c.source = "src";
        c.target = "C:/";
        c.syncDirection = 1;
        c.createEmptyDir = false;
        c.transfers = 16;
        c.multiThreadStreams = 0;
        c.numEqualityCheckers = 16;
        c.resyncEnabled = c.checkSumEnabled = c.forceSync = true;
        c.retries = 1;
        c.maxSize = "100";
        c.maxSizeEnabled = true;
        c.maxAge = "2y30d";
        // Reading does not check that a depth is a number; the text is kept as typed.
        c.maxDepth = "abc";
        c.excludeRules = {"*.iso", "tmp/**"};
        c.excludeRulesEnabled = {"*.iso"};
        c.enableScheduling = true;
        c.months = "1-12/2";
        QCOMPARE(JobConfig::fromJson(c.toJson()).toJson(), c.toJson());
    }

    void missingAndNullKeysTakeTheDefaults() {
        const JobConfig c = JobConfig::fromJson("{\"source\":null,\"transfers\":null,\"excludeRules\":null}");
        // A null source is read as an empty text and not as an unset value, so an unset source
        // does not survive writing and reading.
        QCOMPARE(c.source, std::optional<QString>(QString()));
        QCOMPARE(c.transfers, 4);
        QCOMPARE(c.multiThreadStreams, 4);
        QCOMPARE(c.numEqualityCheckers, 8);
        QCOMPARE(c.retries, 3);
        QCOMPARE(c.createEmptyDir, true);
        QCOMPARE(c.syncDirection, 0);
        QVERIFY(c.excludeRules.isEmpty() && c.excludeRulesEnabled.isEmpty());
        QCOMPARE(c.enableScheduling, false);
    }

    // Each message names the key at fault, so the rows look for the key in quotes together with
    // the kind of value expected.
    void unreadableDocuments_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("not JSON") << "{\"a\":"
                                  << "cannot be read";
        QTest::newRow("not an object") << "[1]"
                                       << "not a JSON object";
        QTest::newRow("text for a number") << "{\"transfers\":\"4\"}"
                                           << "\"transfers\" is not an integer";
        // A real number is refused even when its value is whole; 3.0 is not taken as 3.
        QTest::newRow("real for a number") << "{\"retries\":3.0}"
                                           << "\"retries\" is not an integer";
        QTest::newRow("number for a flag") << "{\"forceSync\":1}"
                                           << "\"forceSync\" is not a boolean";
        // One element of the wrong kind refuses the whole document; the good rule before it is not
        // kept.
        QTest::newRow("number in a list") << "{\"excludeRulesEnabled\":[\"*.a\",2]}"
                                          << "\"excludeRulesEnabled\" is not a list";
        QTest::newRow("number for a path") << "{\"sourcePath\":5}"
                                           << "\"sourcePath\" is not a text";
    }
    void unreadableDocuments() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        try {
            JobConfig::fromJson(text);
            // Reached only when fromJson() accepts the text, which is the failure this test looks
            // for.
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestJobConfig)
#include "test_job_config.moc"
