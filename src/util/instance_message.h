#pragma once
// The instance socket's wire form: each message is UTF-8 text ended by a line break.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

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

// Every connection begins with a handshake in which both ends prove that they hold the same secret before
// anything else passes: a further window the per-run key it was handed, a second start the main instance's
// secret of this run, kept in this user's encrypted preferences. Neither the secret nor a proof that serves
// twice ever goes over the socket:
//   peer -> main   "hello:" and the peer's fresh nonce
//   main -> peer   "nonce:" and the main instance's fresh nonce
//   peer -> main   "auth_key:<window number>:<proof>" (a further window) or "activate_app:<proof>" (a second start)
//   main -> peer   "activated:" and the main instance's proof, once the peer's proof held; otherwise
//                  "auth_failed", and the main instance closes the connection
// The peer takes no message for an order, and sends nothing else, before the main instance's proof held. A
// proof is the HMAC-SHA256 under the secret of who gives it, the window number and both nonces: one seen on a
// connection proves nothing on another, and a peer's proof never passes for the main instance's.
inline const QString kHelloPrefix = QStringLiteral("hello:");
inline const QString kNoncePrefix = QStringLiteral("nonce:");
inline const QString kAuthKeyPrefix = QStringLiteral("auth_key:");
inline const QString kActivatePrefix = QStringLiteral("activate_app:");
inline const QString kActivatedPrefix = QStringLiteral("activated:");
// The preference (in the encrypted store) that holds the main instance's secret of this run.
inline const QString kActivationSecretKey = QStringLiteral("instanceSecret");
// A new random secret or nonce (64 hex digits).
QString randomToken();
// Whether the text is a nonce as randomToken makes them.
bool isNonce(const QString& text);

enum class Prover { furtherWindow, secondStart, mainInstance };
// The proof of `who` on the connection of these nonces (hex text); windowId is 0 for a second start.
QString proof(const QString& secret, Prover who, int windowId, const QString& peerNonce, const QString& mainNonce);
// Compares two proofs in a time that does not tell how much of them agrees.
bool sameProof(const QString& a, const QString& b);

// A further window's or a second start's side of the handshake.
class PeerHandshake {
public:
    PeerHandshake(QString secret, Prover who, int windowId = 0);
    // The first message.
    QString hello() const { return kHelloPrefix + peerNonce_; }
    // The answer to the main instance's "nonce:" message (this side's proof); none when the text is no such
    // message or one came already.
    std::optional<QString> answer(const QString& text);
    // Whether the text is the main instance's proof on this connection.
    bool provesMain(const QString& text) const;

private:
    QString secret_;
    Prover who_;
    int windowId_;
    QString peerNonce_;
    QString mainNonce_;
};
}  // namespace instance_message
