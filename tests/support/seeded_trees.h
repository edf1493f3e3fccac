#pragma once
// Two small folder trees that meet where the engine's quick check is blind: names with blanks, brackets,
// accents and other scripts, nested and empty folders, and pairs of files of one size and one modification
// time but other content. A test runs the product on one copy of the trees and the engine's own command
// (`rclone copy --checksum`, `rclone sync`, ...) on another, and compares the two by content.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include "support/file_tree.h"
#include "support/rclone_engine.h"

namespace test_support {

// One moment for every file that should look unchanged to a check of size and time.
constexpr qint64 kSeedTime = 1700000000;

// Writes `data` at `path` (its folders made) with the modification time `secs`.
inline bool writeAt(const QString& path, const QByteArray& data, qint64 secs = kSeedTime) {
    RcloneEngine::writeFile(path, data);
    QFile f(path);
    return f.open(QIODevice::ReadWrite) &&
           f.setFileTime(QDateTime::fromSecsSinceEpoch(secs), QFileDevice::FileModificationTime);
}

// The left tree, and a right tree of the same names: some files of the same size and time with other content,
// some equal, files and folders (nested, empty) of each side's own.
inline void seedTrees(const QString& left, const QString& right) {
    // the smallest case: "abc" over "abd", one size, one time
    writeAt(left + "/a", "abc");
    writeAt(right + "/a", "abd");
    writeAt(left + "/with space [1].txt", "left side");
    writeAt(right + "/with space [1].txt", "rightside");
    writeAt(left + "/crème brûlée.txt", "same on both");
    writeAt(right + "/crème brûlée.txt", "same on both");
    writeAt(left + "/日本語/深い/x.txt", "12345");
    writeAt(right + "/日本語/深い/x.txt", "54321");
    writeAt(left + "/日本語/newer.txt", "newer and longer", kSeedTime + 3600);
    writeAt(right + "/日本語/newer.txt", "older", kSeedTime);
    writeAt(left + "/only left/inner/l.txt", "left only");
    writeAt(right + "/only right.txt", "right only");
    writeAt(right + "/right folder/nested/r.txt", "right only, nested");
    QDir().mkpath(right + "/right folder/empty inside");
    QDir().mkpath(right + "/empty on the right");
}

// A copy of `from` at `to`, empty folders and modification times included; false when a file or its time
// could not be written.
inline bool copyTree(const QString& from, const QString& to) {
    bool whole = QDir().mkpath(to);
    for (const QString& rel : fileTree(from)) {
        if (rel.endsWith(QLatin1Char('/'))) {
            whole = QDir().mkpath(to + QLatin1Char('/') + rel) && whole;
            continue;
        }
        whole = QFile::copy(from + QLatin1Char('/') + rel, to + QLatin1Char('/') + rel) && whole;
        QFile dst(to + QLatin1Char('/') + rel);
        whole = dst.open(QIODevice::ReadWrite) &&
                dst.setFileTime(QFileInfo(from + QLatin1Char('/') + rel).lastModified(), QFileDevice::FileModificationTime) &&
                whole;
    }
    return whole;
}

// The engine's own command on the engine's configuration: empty when it succeeded, else its output.
inline QString rcloneCommand(const RcloneEngine& engine, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(RcloneEngine::executable(), QStringList{"--config", engine.configPath()} + args);
    if (!p.waitForFinished(120000)) return QStringLiteral("timed out");
    const QString out = QString::fromUtf8(p.readAll());
    return p.exitCode() == 0 ? QString() : out;
}

}  // namespace test_support
