#pragma once
// What a test's folder holds, in one comparable list.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <functional>

namespace test_support {

// Every file and folder below `root`, relative to it and sorted; folders end in "/".
inline QStringList fileTree(const QString& root) {
    QStringList out;
    const QDir base(root);
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            const QString rel = base.relativeFilePath(fi.filePath());
            if (fi.isDir()) {
                out << rel + QLatin1Char('/');
                walk(fi.filePath());
            } else {
                out << rel;
            }
        }
    };
    walk(root);
    out.sort();
    return out;
}

// fileTree with each file's size and the SHA-256 of its content ("path size hash"), to compare two trees
// by what they hold.
inline QStringList hashedTree(const QString& root) {
    QStringList out;
    for (const QString& rel : fileTree(root)) {
        if (rel.endsWith(QLatin1Char('/'))) {
            out << rel;
            continue;
        }
        QFile f(root + QLatin1Char('/') + rel);
        QByteArray hash;
        if (f.open(QIODevice::ReadOnly)) hash = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
        out << QStringLiteral("%1 %2 %3").arg(rel).arg(f.size()).arg(QString::fromLatin1(hash));
    }
    return out;
}

}  // namespace test_support
