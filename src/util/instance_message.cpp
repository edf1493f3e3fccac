/*
 * Frames the socket's messages by line and carries out the peer's side of its handshake. A
 * PeerHandshake draws its nonce when constructed, sends it with hello, stores the main instance's
 * nonce in answer, and only then can check the closing proof in provesMain. Both directions
 * compute their proofs with the same function, told apart by the role.
 */
#include "util/instance_message.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace instance_message {
// Only the ends are trimmed; a line break inside the text would reach the receiver as two
// messages.
QByteArray encode(const QString& text) { return text.trimmed().toUtf8() + '\n'; }

QStringList takeMessages(QByteArray& buffer) {
    QStringList messages;
    qsizetype start = 0;
    // Decoding waits for the line break, so a UTF-8 character split between two reads stays whole.
    // From "a\nb" the list gets "a" and the buffer keeps "b".
    for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n', start)) {
        const QString text = QString::fromUtf8(buffer.mid(start, end - start)).trimmed();
        if (!text.isEmpty()) messages << text;
        start = end + 1;
    }
    buffer.remove(0, start);
    return messages;
}

QString loggable(const QString& text) {
    if (text.size() <= kLoggedLength) return text;
    return text.left(kLoggedLength) + QStringLiteral("...");
}
QString randomToken() {
    // Eight 32-bit words are 32 bytes, hence the 64 hex digits that isNonce requires.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

bool isNonce(const QString& text) {
    if (text.size() != 64) return false;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

QString proof(const QString& secret, Prover who, int windowId, const QString& peerNonce, const QString& mainNonce) {
    const char* role = who == Prover::furtherWindow ? "window" : who == Prover::secondStart ? "start" : "main";
    const QByteArray message = QByteArray(role) + ':' + QByteArray::number(windowId) + ':' + peerNonce.toLatin1() +
                               ':' + mainNonce.toLatin1();
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(message, secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool sameProof(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    ushort differ = 0;
    // Collects the differences of all positions instead of stopping at the first, so the running
    // time does not show where the texts part.
    for (qsizetype i = 0; i < a.size(); ++i) differ |= a[i].unicode() ^ b[i].unicode();
    return differ == 0;
}

PeerHandshake::PeerHandshake(QString secret, Prover who, int windowId)
    : secret_(std::move(secret)), who_(who), windowId_(windowId), peerNonce_(randomToken()) {}

std::optional<QString> PeerHandshake::answer(const QString& text) {
    if (!mainNonce_.isEmpty() || !text.startsWith(kNoncePrefix)) return std::nullopt;
    const QString nonce = text.mid(kNoncePrefix.size());
    // Returning before mainNonce_ is set leaves the handshake open for a valid nonce; an echo of
    // this side's own nonce is refused too.
    if (!isNonce(nonce) || nonce == peerNonce_) return std::nullopt;
    mainNonce_ = nonce;
    const QString mine = proof(secret_, who_, windowId_, peerNonce_, mainNonce_);
    if (who_ == Prover::secondStart) return kActivatePrefix + mine;
    return kAuthKeyPrefix + QString::number(windowId_) + QLatin1Char(':') + mine;
}

bool PeerHandshake::provesMain(const QString& text) const {
    if (mainNonce_.isEmpty() || secret_.isEmpty() || !text.startsWith(kActivatedPrefix)) return false;
    return sameProof(text.mid(kActivatedPrefix.size()),
                     proof(secret_, Prover::mainInstance, windowId_, peerNonce_, mainNonce_));
}

}  // namespace instance_message
