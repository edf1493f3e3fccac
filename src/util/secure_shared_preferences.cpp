/*
 * Keeps texts encrypted in a preference store and hands them back decrypted. Setup comes first: it
 * reads or makes the salt and derives the key from it and the device identity, and until then
 * reads give nothing and writes answer false. A write pads the UTF-8 bytes, encrypts them and
 * wraps the result in Base64 twice; a read undoes those steps in reverse order and turns a failed
 * step into an absent value. The coroutine calls are thin wrappers over the synchronous ones, and
 * one process-wide instance sits beside the instances that callers open for themselves.
 */
#include "util/secure_shared_preferences.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QStringDecoder>
#include <QSysInfo>
#include <stdexcept>

#include "platform/preference_store.h"

namespace {
// Both the size of a SHA-256 digest and that of an AES-256 key, so a digest serves as the key
// unchanged.
constexpr int kKeyBytes = 32;
constexpr int kIvBytes = 16;
constexpr int kBlock = 16;
constexpr int kSaltBytes = 32;
// Rounds after the first digest. Another count gives another key, and values already stored would
// then read as absent.
constexpr int kExtraDigestRounds = 1000;

// A function-local static is built at its first use, so no other static's initialisation order
// matters. The reference lets callers fill and empty the slot.
std::unique_ptr<SecureSharedPreferences>& instanceSlot() {
    static std::unique_ptr<SecureSharedPreferences> instance;
    return instance;
}

QByteArray secureRandom(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    // The buffer starts uninitialised, so its bytes may be used only when this call reports
    // success.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        throw std::runtime_error("The secure random source failed");
    return bytes;
}

QByteArray sha256(const QByteArray& data) {
    QByteArray digest(kKeyBytes, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), reinterpret_cast<unsigned char*>(digest.data()),
                   &size, EVP_sha256(), nullptr) != 1 ||
        size != kKeyBytes)
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

// AES-256-CTR; the same pass encrypts and decrypts.
QByteArray aesCtr(const QByteArray& key, const QByteArray& iv, const QByteArray& input) {
    // The deleter frees the context on every way out, the throws below included.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) throw std::runtime_error("cannot make a cipher context");
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, k, v) != 1)
        throw std::runtime_error("cannot set up AES-256-CTR");
    // Counter mode gives as many bytes as it takes; the spare block is only headroom, cut off
    // again by the truncate below.
    QByteArray out(input.size() + kBlock, Qt::Uninitialized);
    int written = 0;
    int tail = 0;
    if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                          reinterpret_cast<const unsigned char*>(input.constData()), static_cast<int>(input.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &tail) != 1)
        throw std::runtime_error("AES-256-CTR failed");
    out.truncate(written + tail);
    return out;
}

// Adds 1 to 16 bytes, each holding the number added: 5 bytes of text gain eleven bytes of value
// 11, and 16 bytes gain a whole block of 16s. As padding is never left out, pkcs7Unpad can rely on
// the last byte being a count.
QByteArray pkcs7Pad(QByteArray data) {
    const int pad = kBlock - static_cast<int>(data.size() % kBlock);
    data.append(QByteArray(pad, static_cast<char>(pad)));
    return data;
}

QByteArray pkcs7Unpad(QByteArray data) {
    if (data.isEmpty() || data.size() % kBlock != 0) throw std::runtime_error("Invalid padding length");
    // Read as unsigned, so that a byte above 127 becomes a large count and fails the range check
    // instead of turning negative.
    const int pad = static_cast<unsigned char>(data.back());
    if (pad < 1 || pad > kBlock) throw std::runtime_error("Invalid padding");
    for (qsizetype i = data.size() - pad; i < data.size(); ++i)
        if (static_cast<unsigned char>(data[i]) != pad) throw std::runtime_error("Invalid padding");
    data.chop(pad);
    return data;
}

QByteArray strictBase64(const QByteArray& text) {
    // By default Qt skips characters outside the alphabet; aborting makes a damaged text fail
    // instead of decoding to other bytes.
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw std::runtime_error("Invalid Base64");
    return *decoded;
}

QString strictUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error, rather than something held back for
    // a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError tells something only
    // afterwards.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw std::runtime_error("Invalid UTF-8");
    return text;
}

// A variable that is set but empty counts as missing; `second` may be null when there is no
// fallback.
QString envOr(const char* first, const char* second) {
    QString value = qEnvironmentVariable(first);
    if (value.isEmpty() && second) value = qEnvironmentVariable(second);
    return value;
}
}  // namespace

SecureSharedPreferences::~SecureSharedPreferences() = default;

QByteArray SecureSharedPreferences::secureRandomBytes(int count) { return secureRandom(count); }

SecureSharedPreferences::DeviceIdentity SecureSharedPreferences::DeviceIdentity::fromEnvironment() {
    DeviceIdentity identity;
    identity.userName = envOr("USERNAME", "USER");
    identity.computerName = envOr("COMPUTERNAME", nullptr);
    if (identity.computerName.isEmpty()) identity.computerName = QSysInfo::machineHostName();
    return identity;
}

// The result feeds the key, so the order and spelling of its pieces must stay stable. User "u1"
// with no computer name gives the platform tag followed by "u1@unknown" under the default
// settings.
QString SecureSharedPreferences::deviceIdentifier(const DeviceIdentity& identity) {
    auto orPlaceholder = [&](const QString& v) { return v.isEmpty() ? identity.placeholder : v; };
    return identity.platformTag + orPlaceholder(identity.userName) + identity.separator +
           orPlaceholder(identity.computerName);
}

QByteArray SecureSharedPreferences::_deriveKey(const QString& deviceIdentifier, const QString& salt) {
    // The salt goes in as its Base64 text, not as the 32 bytes behind it.
    QByteArray digest = sha256((deviceIdentifier + salt).toUtf8());
    for (int i = 0; i < kExtraDigestRounds; ++i) digest = sha256(digest);
    return digest;
}

QString SecureSharedPreferences::_generateSalt() { return QString::fromLatin1(secureRandom(kSaltBytes).toBase64()); }

QCoro::Task<SecureSharedPreferences*> SecureSharedPreferences::getInstance(PreferenceStore* store) {
    if (instanceSlot()) co_return instanceSlot().get();
    instanceSlot().reset(new SecureSharedPreferences());
    SecureSharedPreferences* self = instanceSlot().get();
    if (!store) {
        // The instance keeps the store it opened, because store_ is only a plain pointer to it.
        self->ownedStore_ = JsonFilePreferenceStore::open();
        store = self->ownedStore_.get();
    }
    self->_initialize(*store, DeviceIdentity::fromEnvironment());
    co_return self;
}

SecureSharedPreferences* SecureSharedPreferences::instanceIfOpened() { return instanceSlot().get(); }

// Destroys the instance and a store it owns, so pointers obtained from getInstance earlier must
// not be used afterwards.
void SecureSharedPreferences::resetForTests() { instanceSlot().reset(); }

QCoro::Task<std::unique_ptr<SecureSharedPreferences>> SecureSharedPreferences::open(PreferenceStore& store,
                                                                                    DeviceIdentity identity) {
    std::unique_ptr<SecureSharedPreferences> prefs(new SecureSharedPreferences());
    prefs->_initialize(store, identity);
    co_return prefs;
}

void SecureSharedPreferences::_initialize(PreferenceStore& store, const DeviceIdentity& identity) {
    store_ = &store;
    std::optional<QString> salt = store.getString(_saltKey);
    // Only a missing salt is made anew: replacing an existing one would change the key and make
    // the stored values unreadable.
    if (!salt) {
        salt = _generateSalt();
        store.setString(_saltKey, *salt);
    }
    // Set last, since a non-empty key is what the read and write methods take as the sign that
    // setup is done.
    key_ = _deriveKey(deviceIdentifier(identity), *salt);
}

QString SecureSharedPreferences::_encrypt(const QString& text) const {
    // Counter mode repeats its key stream when key and iv repeat, which would expose how two texts
    // differ; hence a new iv for each call.
    const QByteArray iv = secureRandom(kIvBytes);
    const QByteArray cipher = aesCtr(key_, iv, pkcs7Pad(text.toUtf8()));
    // The colon is not in the Base64 alphabet, so _decrypt can split there without ambiguity.
    const QByteArray inner = iv.toBase64() + ':' + cipher.toBase64();
    return QString::fromLatin1(inner.toBase64());
}

QString SecureSharedPreferences::_decrypt(const QString& stored) const {
    try {
        const QString inner = strictUtf8(strictBase64(stored.toLatin1()));
        const QStringList parts = inner.split(QLatin1Char(':'));
        if (parts.size() != 2) throw std::runtime_error("Invalid encrypted data format");
        const QByteArray iv = strictBase64(parts[0].toLatin1());
        // The cipher reads 16 bytes from the iv pointer whatever the array's length, so a shorter
        // iv would be read past its end.
        if (iv.size() != kIvBytes) throw std::runtime_error("Invalid initialisation vector");
        return strictUtf8(pkcs7Unpad(aesCtr(key_, iv, strictBase64(parts[1].toLatin1()))));
    } catch (const std::exception& e) {
        // Whichever step failed, callers get one exception type, with the cause kept in its text.
        throw std::runtime_error(std::string("Failed to decrypt data: ") + e.what());
    }
}

std::optional<QString> SecureSharedPreferences::readString(const QString& name) const {
    if (!store_ || key_.isEmpty()) return std::nullopt;
    std::optional<QString> stored = store_->getString(storageKey(name));
    if (!stored) return std::nullopt;
    try {
        return _decrypt(*stored);
    } catch (const std::exception&) {
        return std::nullopt;  // unreadable values are indistinguishable from missing ones
    }
}

bool SecureSharedPreferences::writeString(const QString& name, const QString& value) {
    if (!store_ || key_.isEmpty()) return false;
    try {
        return store_->setString(storageKey(name), _encrypt(value));
    } catch (const std::exception&) {
        return false;
    }
}

bool SecureSharedPreferences::updateString(const QString& name,
                                           std::function<QString(const std::optional<QString>& stored)> change) {
    if (!store_ || key_.isEmpty()) return false;
    return store_->update(storageKey(name), [this, change = std::move(change)](const Json* current) -> std::optional<Json> {
        std::optional<QString> stored;
        if (current && current->is_string()) {
            try {
                // When this throws, `stored` stays empty and `change` still runs, so its result
                // replaces the unreadable value.
                stored = _decrypt(QString::fromStdString(current->get<std::string>()));
            } catch (const std::exception&) {
            }
        }
        // The fresh iv makes the stored text differ even when `change` returns the same value.
        return Json(_encrypt(change(stored)).toStdString());
    });
}

// The name is taken by value, so the coroutine holds its own copy; nothing is awaited inside.
QCoro::Task<std::optional<QString>> SecureSharedPreferences::getString(QString name) const {
    co_return readString(name);
}

QCoro::Task<bool> SecureSharedPreferences::setString(QString name, QString value) {
    co_return writeString(name, value);
}
