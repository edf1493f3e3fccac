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
}  // namespace instance_message
