#pragma once
// The remote-control user name and password of the engine that the application starts itself. They are made
// once per installation from the secure random source and kept in the encrypted store, so that no other
// local program can guess them; the engine and the internal connection use the same pair.

#include <QString>

class SecureSharedPreferences;

namespace rc_credentials {

inline const QString kUserKey = QStringLiteral("embeddedRcUser");
inline const QString kPasswordKey = QStringLiteral("embeddedRcPassword");

struct Credentials {
    QString user;
    QString password;
};

// The stored pair; when either half is missing or unreadable, a new pair is made and stored. When the store
// cannot save it, the new pair still serves this run (the next run makes another).
Credentials localEngineCredentials(SecureSharedPreferences& store);

}  // namespace rc_credentials
