#pragma once
// Folders of the source tree and of the build that a test reads. The build gives them relative to the folder
// of the test's executable, so that a test compiles the same in every clone and the compile cache serves it.
#include <QCoreApplication>
#include <QDir>

namespace test_support {
inline QString besideTestExecutable(const char* relative) {
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QString::fromUtf8(relative)));
}
}  // namespace test_support
