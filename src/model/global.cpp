#include "model/global.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

namespace Global {
namespace {
std::unique_ptr<QTemporaryDir>& tempDir() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
}  // namespace

AppLogger& logger() {
    static AppLogger instance;
    return instance;
}

const QString& sessionId() {
    static const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    return id;
}

const QString& tempFolder() {
    static const QString path = [] {
        tempDir() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tidewellXXXXXX"));
        tempDir()->setAutoRemove(false);
        return tempDir()->path();
    }();
    return path;
}

void removeTempFolder() {
    if (tempDir() && tempDir()->isValid()) QDir(tempDir()->path()).removeRecursively();
}
}  // namespace Global
