#pragma once
// The remote-control user name and password of the engine that the application starts itself. Every engine
// started gets a new pair from the secure random source, kept in the encrypted store (the pair before it is
// replaced), so that credentials another program saw once open no later engine; an engine that is reused keeps
// the pair it was started with. The engine and the internal connection use the same pair.

#include <QString>

class SecureSharedPreferences;

namespace rc_credentials {

inline const QString kUserKey = QStringLiteral("embeddedRcUser");
inline const QString kPasswordKey = QStringLiteral("embeddedRcPassword");

struct Credentials {
    QString user;
    QString password;
};

// The stored pair (that of the engine started last); when either half is missing or unreadable, a new pair is
// made and stored. When the store cannot save it, the new pair still serves this run (the store holds it).
Credentials localEngineCredentials(SecureSharedPreferences& store);
// A new pair for an engine about to start: made and stored in place of the one before.
Credentials renewEngineCredentials(SecureSharedPreferences& store);

}  // namespace rc_credentials
