/*
 * Makes, stores and reads back the engine's login pair through the store passed in. Both halves
 * are written together, and a lookup that finds no usable pair falls through to making one.
 */
#include "controller/rc_credentials.h"

#include "util/secure_shared_preferences.h"

namespace rc_credentials {
namespace {
QString randomText(int bytes) {
    return QString::fromLatin1(SecureSharedPreferences::secureRandomBytes(bytes).toBase64(
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
}  // namespace

Credentials renewEngineCredentials(SecureSharedPreferences& store) {
    // 9 random bytes make a 12-character user name, 24 bytes a 32-character password (192 bits).
    Credentials made{QStringLiteral("tidewell-") + randomText(9), randomText(24)};
    store.writeString(kUserKey, made.user);
    store.writeString(kPasswordKey, made.password);
    return made;
}

Credentials localEngineCredentials(SecureSharedPreferences& store) {
    std::optional<QString> user = store.readString(kUserKey);
    std::optional<QString> password = store.readString(kPasswordKey);
    // An empty half counts as missing; both are then replaced, so an old user name is never joined
    // to a new password.
    if (user && password && !user->isEmpty() && !password->isEmpty()) return {*user, *password};
    return renewEngineCredentials(store);
}

}  // namespace rc_credentials
