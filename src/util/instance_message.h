#pragma once
// The instance socket's wire form: each message is UTF-8 text ended by a line break.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace instance_message {
// The bytes of one message.
QByteArray encode(const QString& text);
// Takes every complete message from the front of `buffer`, each trimmed (empty ones are dropped), and leaves
// the bytes of an incomplete last message in it.
QStringList takeMessages(QByteArray& buffer);
// How much of a message a log line shows.
inline constexpr int kLoggedLength = 40;
// The message as a log line shows it: its first kLoggedLength characters, "..." after a longer one.
QString loggable(const QString& text);

// A second start proves that the instance it reached is this user's main instance: it sends
// "activate_app:" and a fresh random challenge, and only the main instance, which holds the per-run secret
// kept in this user's encrypted preferences, can answer "activated:" and the proof of that challenge.
inline const QString kActivatePrefix = QStringLiteral("activate_app:");
inline const QString kActivatedPrefix = QStringLiteral("activated:");
// The preference (in the encrypted store) that holds the main instance's secret of this run.
inline const QString kActivationSecretKey = QStringLiteral("instanceSecret");
// A new random secret or challenge (hex text).
QString randomToken();
// The proof of `challenge` under `secret` (HMAC-SHA256, hex text).
QString activationProof(const QString& secret, const QString& challenge);
}  // namespace instance_message
