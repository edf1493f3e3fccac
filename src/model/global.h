#pragma once
// Process-wide values, each made on first use.

#include <QString>

#include "base/app_logger.h"
#include "model/brightness.h"

class SecureSharedPreferences;

namespace Global {
// The instance socket's built-in port.
inline constexpr int kDefaultServerPort = 13542;

// The application logger (AppLogger::instance()).
AppLogger& logger();
// The id of this run: the first 8 characters of a random UUID.
const QString& sessionId();
// This run's temporary folder ("tidewell" and a unique suffix in the system's temporary folder).
const QString& tempFolder();
// Deletes the temporary folder with everything in it, when it was made.
void removeTempFolder();

// 0 in the main instance, a second start and the password command; a further window's number otherwise.
int windowId();
void setWindowId(int id);
// The port of the main instance's instance socket.
int serverPort();
void setServerPort(int port);
// The per-run key of the instance socket: 128 bits from the secure random source as hexadecimal text, made on
// first use; a further window takes the one from its command line. Never logged.
const QString& commClientAuthKey();
void setCommClientAuthKey(const QString& key);
// The application's version, read once at start.
const QString& version();
void setVersion(const QString& version);
// Light until the root view's first build sets it from the theme mode.
Brightness brightness();
void setBrightness(Brightness b);
// The opened encrypted store (nullptr until the start-up opened it and set it here).
SecureSharedPreferences* securePreferences();
void setSecurePreferences(SecureSharedPreferences* store);
// The window number of the next further window started from this process; each call hands out one.
int takeNextClientWindowId();
int nextClientWindowId();
}  // namespace Global
