#pragma once
// What a test's folder holds, in one comparable list.

#include <QDir>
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

}  // namespace test_support
