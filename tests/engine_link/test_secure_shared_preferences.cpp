// The encrypted preference store: round trips, the stored form, unreadable values, salts and keys.

#include <QTemporaryDir>
#include <QTest>

#include "platform/preference_store.h"
#include "support/await_task.h"
#include "util/secure_shared_preferences.h"

using test_support::awaitTask;

namespace {
// The defaults matter to readsValueWrittenElsewhere(): its stored sample was made for user "alice"
// on computer "box", and openOn() uses these defaults when a test names no identity. Changing
// either name changes the derived key, and that sample would then read as absent.
SecureSharedPreferences::DeviceIdentity identity(const QString& user = QStringLiteral("alice"),
                                                 const QString& computer = QStringLiteral("box")) {
    SecureSharedPreferences::DeviceIdentity id;
    id.userName = user;
    id.computerName = computer;
    return id;
}

// Waits for the asynchronous open to finish and hands over the opened store. The result goes on
// working on `store`, which is passed by reference, so a test declares the preference store first
// and lets it outlive the returned object.
std::unique_ptr<SecureSharedPreferences> openOn(PreferenceStore& store,
                                                SecureSharedPreferences::DeviceIdentity id = identity()) {
    return awaitTask(SecureSharedPreferences::open(store, id));
}

// The parts of a stored value: the initialisation vector and the ciphertext.
std::pair<QByteArray, QByteArray> storedParts(const QString& stored) {
    // The stored text is base64 around two further base64 texts joined by a colon. The base64
    // alphabet has no colon, so the split is unambiguous whatever the encrypted bytes are.
    const QList<QByteArray> parts = QByteArray::fromBase64(stored.toLatin1()).split(':');
    // A malformed value gives two empty arrays, so the caller's size checks fail on 0 instead of
    // an index running past the list.
    if (parts.size() != 2) return {};
    return {QByteArray::fromBase64(parts[0]), QByteArray::fromBase64(parts[1])};
}
}  // namespace

// Tests the encrypted store from both sides: through its own setString() and getString(), and by
// reading or planting raw entries in the preference store beneath it. An entry written as "v" lies
// there as "secure_v", beside the salt in "secure_salt". Each test builds its own preference
// store, so no salt or value passes from one to the next; the process-wide instance is the one
// shared thing, and its test resets it before and after.
class TestSecureSharedPreferences : public QObject {
    Q_OBJECT
private slots:
    // The ciphertext is padded to whole 16-byte blocks, and the padding is at least one byte. So
    // 15 bytes still fit one block, while exactly 16 need a second one and give 32. Lengths count
    // UTF-8 bytes, not characters: the multi-byte row has 20 bytes and therefore takes two blocks.
    void roundTripsAndStoredForm_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("cipherBytes");
        QTest::newRow("empty") << QString() << 16;
        QTest::newRow("short") << QStringLiteral("hunter2") << 16;
        QTest::newRow("15 bytes") << QStringLiteral("123456789012345") << 16;
        QTest::newRow("16 bytes") << QStringLiteral("1234567890123456") << 32;
        QTest::newRow("multi-byte") << QStringLiteral("Grüße, 世界 🔑") << 32;
        QTest::newRow("json with colons") << QStringLiteral(R"({"a":"b:c","d":[1,2]})") << 32;
    }
    void roundTripsAndStoredForm() {
        QFETCH(QString, value);
        QFETCH(int, cipherBytes);
        MemoryPreferenceStore store;
        auto prefs = openOn(store);
        QVERIFY(awaitTask(prefs->setString(QStringLiteral("v"), value)));
        const std::optional<QString> back = awaitTask(prefs->getString(QStringLiteral("v")));
        // An empty text has to come back as a present, empty value; absence is kept for entries
        // that are missing or cannot be read.
        QVERIFY(back.has_value());
        QCOMPARE(*back, value);

        const QString stored = store.getString(QStringLiteral("secure_v")).value_or(QString());
        // Every string contains the empty string, so the row with the empty value has to be let
        // through here.
        QVERIFY(!stored.contains(value) || value.isEmpty());
        const auto [iv, cipher] = storedParts(stored);
        QCOMPARE(iv.size(), 16);
        QCOMPARE(cipher.size(), cipherBytes);
        // 16 bytes become 24 base64 characters, so vector, colon and one cipher block make 24 + 1
        // + 24 = 49 bytes. Encoding those again gives 17 groups of four characters, which is 68.
        if (cipherBytes == 16) QCOMPARE(stored.size(), 68);
    }

    void saltIsMadeOnceAndKept() {
        MemoryPreferenceStore store;
        // The returned object is dropped at once. Opening alone must therefore have put the salt
        // into the preference store, without waiting for a first value to be written.
        openOn(store);
        const QString salt = store.getString(QStringLiteral("secure_salt")).value_or(QString());
        QCOMPARE(salt.size(), 44);
        // 32 bytes take 11 base64 groups, hence the 44 characters above. The decoded size is
        // checked as well because fromBase64() skips invalid characters by default, so a text of
        // the right length could still yield too few bytes.
        QCOMPARE(QByteArray::fromBase64(salt.toLatin1()).size(), 32);
        openOn(store);
        QCOMPARE(store.getString(QStringLiteral("secure_salt")).value_or(QString()), salt);
        MemoryPreferenceStore other;
        openOn(other);
        QVERIFY(other.getString(QStringLiteral("secure_salt")) != salt);
    }

    // A value made by an independent implementation (Python hashlib and the openssl tool) reads back: the key
    // derivation and the stored form are the ones other installations wrote.
    void readsValueWrittenElsewhere() {
        // The salt is in place before the store is opened, so opening has to take it over. A newly
        // made salt would give another key and leave the greeting unreadable.
        MemoryPreferenceStore store(Json{{"secure_salt", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="},
                                         {"secure_greeting",
                                          "WkdWbVoyaHBhbXRzYlc1dmNIRnljdz09OkI1OUs3eFcrU29OUWVjTXNzbGxwOHc9PQ=="}});
        // Checks the key by itself before the read below, so a failure here points at the
        // derivation and not at the cipher or the stored form. The first argument ends in the
        // names from identity(), joined by "@"; the salt is passed as its base64 text, not as raw
        // bytes. The 64 hex digits are a 32-byte key.
        QCOMPARE(SecureSharedPreferences::_deriveKey(QStringLiteral("tidewell-desktopalice@box"),
                                                     QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="))
                     .toHex(),
                 QByteArray("3a3b4f7dca325eaebc70e3350c0af4536c23330331ee021dc4bd49521172c99c"));
        auto prefs = openOn(store);
        QCOMPARE(awaitTask(prefs->getString(QStringLiteral("greeting"))), std::optional<QString>(u"Grüße, world"_qs));
    }

    // Each write takes a new initialisation vector, so equal texts cannot be recognised by
    // comparing entries. The vector is stored with its ciphertext, which is why both still read
    // back.
    void sameTextTwiceGivesTwoStoredForms() {
        MemoryPreferenceStore store;
        auto prefs = openOn(store);
        QVERIFY(awaitTask(prefs->setString(QStringLiteral("a"), QStringLiteral("same"))));
        QVERIFY(awaitTask(prefs->setString(QStringLiteral("b"), QStringLiteral("same"))));
        QVERIFY(store.getString(QStringLiteral("secure_a")) != store.getString(QStringLiteral("secure_b")));
        QCOMPARE(awaitTask(prefs->getString(QStringLiteral("a"))), std::optional<QString>(QStringLiteral("same")));
        QCOMPARE(awaitTask(prefs->getString(QStringLiteral("b"))), std::optional<QString>(QStringLiteral("same")));
    }

    void unreadableValuesReadAsAbsent_data() {
        QTest::addColumn<QString>("stored");
        // Builds the outer base64 layer, so that a row using it gets past that step and fails at a
        // later one: the split, the inner decoding or the block size.
        auto b64 = [](const QByteArray& s) { return QString::fromLatin1(s.toBase64()); };
        QTest::newRow("not base64") << QStringLiteral("%%% not base64 %%%");
        QTest::newRow("no colon") << b64("AAAAAAAAAAAAAAAAAAAAAA==");
        QTest::newRow("three parts") << b64("AAAAAAAAAAAAAAAAAAAAAA==:AAAA:AAAA");
        QTest::newRow("inner not base64") << b64("!!:??");
        // The vector part has its full 16 bytes here, but the second part decodes to 3 bytes,
        // which is no whole number of 16-byte blocks.
        QTest::newRow("cipher not a block") << b64("AAAAAAAAAAAAAAAAAAAAAA==:AAAA");
        QTest::newRow("empty") << QString();
    }
    void unreadableValuesReadAsAbsent() {
        QFETCH(QString, stored);
        MemoryPreferenceStore store;
        auto prefs = openOn(store);
        // Written straight into the preference store under the prefixed name, past the encryption,
        // as a damaged file would present it.
        store.setString(QStringLiteral("secure_bad"), stored);
        QCOMPARE(awaitTask(prefs->getString(QStringLiteral("bad"))), std::nullopt);
    }

    void neverWrittenGivesNothing() {
        MemoryPreferenceStore store;
        auto prefs = openOn(store);
        QCOMPARE(awaitTask(prefs->getString(QStringLiteral("missing"))), std::nullopt);
        // Plain values of the same name are not taken for encrypted ones.
        store.setString(QStringLiteral("missing"), QStringLiteral("plain"));
        QCOMPARE(awaitTask(prefs->getString(QStringLiteral("missing"))), std::nullopt);
    }

    // A value written under another key (another salt, another user or computer) reads as absent.
    void otherKeyReadsAsAbsent_data() {
        QTest::addColumn<bool>("removeSalt");
        QTest::addColumn<QString>("otherSalt");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("computer");
        // Each row changes one ingredient of the key and keeps the others, so a row that fails
        // names the ingredient that no longer counts.
        QTest::newRow("salt removed, new one made") << true << QString() << "alice" << "box";
        QTest::newRow("another salt") << false << SecureSharedPreferences::_generateSalt() << "alice" << "box";
        QTest::newRow("another user") << false << QString() << "bob" << "box";
        QTest::newRow("another computer") << false << QString() << "alice" << "laptop";
    }
    void otherKeyReadsAsAbsent() {
        QFETCH(bool, removeSalt);
        QFETCH(QString, otherSalt);
        QFETCH(QString, user);
        QFETCH(QString, computer);
        MemoryPreferenceStore store;
        {
            auto prefs = openOn(store);
            // Twenty entries are written and all of them must read as absent later, so the outcome
            // does not hang on a single ciphertext.
            for (int i = 0; i < 20; ++i)
                QVERIFY(awaitTask(prefs->setString(QStringLiteral("v%1").arg(i), QStringLiteral("secret %1").arg(i))));
        }
        const QString oldSalt = *store.getString(QStringLiteral("secure_salt"));
        // Both changes to the salt have to come before the store is opened again, because opening
        // is the step that takes the salt it finds or makes a new one. An empty `otherSalt` means
        // the row leaves the salt alone.
        if (removeSalt) store.remove(QStringLiteral("secure_salt"));
        if (!otherSalt.isEmpty()) store.setString(QStringLiteral("secure_salt"), otherSalt);
        auto reopened = openOn(store, identity(user, computer));
        if (removeSalt) {
            QVERIFY(store.getString(QStringLiteral("secure_salt")).has_value());
            QVERIFY(*store.getString(QStringLiteral("secure_salt")) != oldSalt);
        }
        for (int i = 0; i < 20; ++i)
            QCOMPARE(awaitTask(reopened->getString(QStringLiteral("v%1").arg(i))), std::nullopt);
        // The store is usable under its new key.
        QVERIFY(awaitTask(reopened->setString(QStringLiteral("v0"), QStringLiteral("fresh"))));
        QCOMPARE(awaitTask(reopened->getString(QStringLiteral("v0"))), std::optional<QString>(QStringLiteral("fresh")));
    }

    void readsBackFromFileAfterReopening() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        {
            // The inner block ends the first pair of objects before the file is opened again, so
            // salt and value can reach the second pair through the file alone. Within the block
            // the encrypted store is declared last and so goes before the store it works on. The
            // colon in "abc:def" is encrypted with the text and cannot be taken for the separator.
            auto file = JsonFilePreferenceStore::open(path);
            auto prefs = openOn(*file);
            QVERIFY(awaitTask(prefs->setString(QStringLiteral("token"), QStringLiteral("abc:def"))));
        }
        auto file = JsonFilePreferenceStore::open(path);
        auto prefs = openOn(*file);
        QCOMPARE(awaitTask(prefs->getString(QStringLiteral("token"))), std::optional<QString>(QStringLiteral("abc:def")));
    }

    void failedWriteAnswersFalse() {
        MemoryPreferenceStore store;
        auto prefs = openOn(store);
        // Set after opening, since opening a new store writes its salt and would itself meet the
        // failure. A refused write is reported as false in the task's result.
        store.setFailWrites(true);
        QVERIFY(!awaitTask(prefs->setString(QStringLiteral("v"), QStringLiteral("x"))));
    }

    void processInstanceIsMadeOnce() {
        // The instance belongs to the whole process, so one left by an earlier user would
        // otherwise be returned in place of one on this test's store.
        SecureSharedPreferences::resetForTests();
        MemoryPreferenceStore store;
        SecureSharedPreferences* first = awaitTask(SecureSharedPreferences::getInstance(&store));
        QCOMPARE(SecureSharedPreferences::instanceIfOpened(), first);
        QCOMPARE(first->preferenceStore(), &store);
        // A call without a store returns the existing instance, so later callers need not know
        // which preference store it was opened on.
        QCOMPARE(awaitTask(SecureSharedPreferences::getInstance()), first);
        QVERIFY(awaitTask(first->setString(QStringLiteral("k"), QStringLiteral("v"))));
        QVERIFY(store.contains(QStringLiteral("secure_k")));
        // The instance points to the local `store`, so it has to be dropped before that goes out
        // of scope.
        SecureSharedPreferences::resetForTests();
        QCOMPARE(SecureSharedPreferences::instanceIfOpened(), nullptr);
    }
};

// Supplies main() with a QCoreApplication, which needs no display. The moc file included below is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSecureSharedPreferences)
#include "test_secure_shared_preferences.moc"
