#pragma once
// Texts kept encrypted inside the preference store, beside the plain preferences.
//
// Each value lives under "secure_" + its name as Base64(Base64(iv) + ":" + Base64(ciphertext)), where the
// ciphertext is AES-256-CTR over the value's UTF-8 bytes with PKCS #7 padding to 16 bytes and a fresh random
// 16-byte iv per write. The key is SHA-256 applied 1001 times to the device identifier followed by the salt
// text; the salt (32 random bytes, Base64) is kept under "secure_salt" and never rewritten once it exists.
// A value that cannot be decoded or was written under another key reads as absent.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class PreferenceStore;

class SecureSharedPreferences {
public:
    // The preference key of the salt, which a clearing of the preferences keeps.
    static inline const QString _saltKey = QStringLiteral("secure_salt");
    static inline const QString kKeyPrefix = QStringLiteral("secure_");

    // What the key is derived from besides the salt. The defaults identify the user on this computer; the
    // pieces are settings so that a deployment (or a test) can give its own.
    struct DeviceIdentity {
        QString platformTag = QStringLiteral("tidewell-desktop");
        QString separator = QStringLiteral("@");
        QString placeholder = QStringLiteral("unknown");
        QString userName;      // empty: the placeholder
        QString computerName;  // empty: the placeholder
        // The login name (USERNAME, else USER) and the computer's name (COMPUTERNAME, else the host name).
        static DeviceIdentity fromEnvironment();
    };

    // The process-wide store. The first call opens it on `store` (which must outlive the process's use of it;
    // without one, the default preference file is opened and owned here) and waits for the salt and the key;
    // later calls return the same instance and ignore the argument.
    static QCoro::Task<SecureSharedPreferences*> getInstance(PreferenceStore* store = nullptr);
    // The instance made by getInstance, or nullptr before the first call.
    static SecureSharedPreferences* instanceIfOpened();
    // Forgets the process-wide instance (tests).
    static void resetForTests();

    // A store of its own on `store`, with the salt read or made and the key derived.
    static QCoro::Task<std::unique_ptr<SecureSharedPreferences>> open(
        PreferenceStore& store, DeviceIdentity identity = DeviceIdentity::fromEnvironment());

    ~SecureSharedPreferences();

    // The decrypted text, or nothing when no value of that name is stored or it cannot be decrypted.
    QCoro::Task<std::optional<QString>> getString(QString name) const;
    // Encrypts and writes; answers whether the preference store saved it.
    QCoro::Task<bool> setString(QString name, QString value);

    // The preference key under which the value `name` is kept.
    static QString storageKey(const QString& name) { return kKeyPrefix + name; }
    // The preference store the values live in (nullptr before the store is set up).
    PreferenceStore* preferenceStore() const { return store_; }

    // The synchronous work behind the calls above.
    std::optional<QString> readString(const QString& name) const;
    bool writeString(const QString& name, const QString& value);
    // Writes the text that `change` makes of the value stored at the moment of the write (nothing when none
    // is stored or it cannot be decrypted), so that a change of another process made since this one read is
    // built on, not lost; see PreferenceStore::update.
    bool updateString(const QString& name, std::function<QString(const std::optional<QString>& stored)> change);

    // `count` bytes from the cryptographically secure random source; throws std::runtime_error when it fails.
    static QByteArray secureRandomBytes(int count);

    static QString deviceIdentifier(const DeviceIdentity& identity);
    static QByteArray _deriveKey(const QString& deviceIdentifier, const QString& salt);
    static QString _generateSalt();

private:
    SecureSharedPreferences() = default;
    void _initialize(PreferenceStore& store, const DeviceIdentity& identity);
    QString _encrypt(const QString& text) const;
    QString _decrypt(const QString& stored) const;  // throws std::runtime_error

    PreferenceStore* store_ = nullptr;
    std::unique_ptr<PreferenceStore> ownedStore_;
    QByteArray key_;  // empty until set up
};
