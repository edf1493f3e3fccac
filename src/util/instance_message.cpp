#include "util/instance_message.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace instance_message {
QByteArray encode(const QString& text) { return text.trimmed().toUtf8() + '\n'; }

QStringList takeMessages(QByteArray& buffer) {
    QStringList messages;
    qsizetype start = 0;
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
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

QString activationProof(const QString& secret, const QString& challenge) {
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(challenge.toUtf8(), secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace instance_message
