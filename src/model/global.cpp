/*
 * Holds the process-wide values behind plain functions. The settable ones sit in one Values object
 * created on first use, so they do not depend on the order of static initialisation, and they are
 * read and written without a lock. The session id and the temporary folder's path are made at the
 * first call and then stay fixed, while the key and the version are filled in when they are read
 * empty.
 */
#include "model/global.h"

#include <openssl/rand.h>

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

namespace Global {
namespace {
std::unique_ptr<QTemporaryDir>& tempDir() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
struct Values {
    int windowId = 0;
    int serverPort = kDefaultServerPort;
    QString authKey;
    QString version;
    Brightness brightness = Brightness::light;
    int nextClientWindowId = 1;
    SecureSharedPreferences* securePreferences = nullptr;
};
Values& values() {
    static Values v;
    return v;
}

QString randomKey() {
    unsigned char bytes[16];
    // RAND_bytes reports success with 1; otherwise the 16 bytes are filled as four 32-bit numbers.
    // Either way the text has 32 characters.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // The system source behind QRandomGenerator::system() is the kernel's as well.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes), sizeof bytes / sizeof(quint32));
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}
}  // namespace

AppLogger& logger() { return AppLogger::instance(); }

const QString& sessionId() {
    static const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    return id;
}

const QString& tempFolder() {
    static const QString path = [] {
        tempDir() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tidewellXXXXXX"));
        // Otherwise the folder would vanish when its static owner is destroyed at exit; removal is
        // left to removeTempFolder.
        tempDir()->setAutoRemove(false);
        return tempDir()->path();
    }();
    return path;
}

// Does nothing if tempFolder was not called before. Afterwards tempFolder still returns the old
// path and does not make the folder again.
void removeTempFolder() {
    if (tempDir() && tempDir()->isValid()) QDir(tempDir()->path()).removeRecursively();
}

int windowId() { return values().windowId; }
void setWindowId(int id) { values().windowId = id; }
int serverPort() { return values().serverPort; }
void setServerPort(int port) { values().serverPort = port; }

const QString& commClientAuthKey() {
    // A key set before the first read is kept; setting an empty one makes the next read create a
    // new key.
    if (values().authKey.isEmpty()) values().authKey = randomKey();
    return values().authKey;
}
void setCommClientAuthKey(const QString& key) { values().authKey = key; }

const QString& version() {
    if (values().version.isEmpty()) values().version = QCoreApplication::applicationVersion();
    return values().version;
}
void setVersion(const QString& version) { values().version = version; }

Brightness brightness() { return values().brightness; }
void setBrightness(Brightness b) { values().brightness = b; }

SecureSharedPreferences* securePreferences() { return values().securePreferences; }
void setSecurePreferences(SecureSharedPreferences* store) { values().securePreferences = store; }

// The first call returns 1 and leaves 2 for the next, so 0 is not handed out.
int takeNextClientWindowId() { return values().nextClientWindowId++; }
int nextClientWindowId() { return values().nextClientWindowId; }
}  // namespace Global
