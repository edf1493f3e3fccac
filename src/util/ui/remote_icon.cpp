/*
 * Turns an asset path into a square pixmap. assetImage looks in the pixmap cache first, then
 * searches the asset folders, and draws a lettered square when no file is found or the file cannot
 * be read. The other getters only choose a path and a size and go through assetImage, so they
 * share its cache.
 */
#include "util/ui/remote_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>

#include "model/remote_item.h"
#include "view/components/drawn_icon.h"

namespace remote_icon {
namespace {
QStringList& customRoots() {
    static QStringList roots;
    return roots;
}

// The first folder that holds the file wins; an empty string means that none does.
QString findAsset(const QString& assetPath) {
    for (const QString& root : assetRoots()) {
        const QString file = root.endsWith(QLatin1Char('/')) ? root + assetPath : root + QLatin1Char('/') + assetPath;
        if (QFileInfo::exists(file)) return file;
    }
    return QString();
}

// What stands in for an asset that is not there.
QPixmap drawnIcon(const QString& assetPath, int size) {
    const QString stem = QFileInfo(assetPath).completeBaseName();
    return drawn_icon::paint(size, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        // The hue comes from the file name's hash, so an asset keeps its colour at every size. For
        // "S3.png" at size 20 the letter is "S", 11 pixels high.
        p.setBrush(QColor::fromHsv(int(qHash(stem) % 360), 150, 190));
        const QRectF box(0.5, 0.5, size - 1.0, size - 1.0);
        p.drawRoundedRect(box, size * 0.22, size * 0.22);
        QFont font = p.font();
        font.setPixelSize(qMax(1, int(size * 0.55)));
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, stem.left(1).toUpper());
    });
}
}  // namespace

QStringList assetRoots() {
    if (!customRoots().isEmpty()) return customRoots();
    QStringList roots{QStringLiteral(":/")};
    // applicationDirPath() needs an application object; without one only the resources are
    // searched.
    if (QCoreApplication::instance()) {
        const QString dir = QCoreApplication::applicationDirPath();
        roots << dir << QDir(dir).filePath(QStringLiteral("../share/tidewell"));
    }
    return roots;
}

void setAssetRoots(const QStringList& roots) {
    customRoots() = roots;
    QPixmapCache::clear();
}

QPixmap assetImage(const QString& assetPath, int size) {
    // Zero or a negative size would give a null pixmap.
    size = qMax(1, size);
    const QString key = QStringLiteral("remote_icon:%1:%2").arg(size).arg(assetPath);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    QPixmap result;
    const QString file = findAsset(assetPath);
    QImageReader reader(file);
    const QImage image = file.isEmpty() ? QImage() : reader.read();
    if (image.isNull()) {
        result = drawnIcon(assetPath, size);
    } else {
        // scaled to fit the square, keeping its proportions, centred
        const QImage scaled = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        result = QPixmap(size, size);
        result.fill(Qt::transparent);
        QPainter p(&result);
        // A 64 x 32 image at size 20 is scaled to 20 x 10 and drawn at (0, 5).
        p.drawImage(QPoint((size - scaled.width()) / 2, (size - scaled.height()) / 2), scaled);
    }
    QPixmapCache::insert(key, result);
    return result;
}

QPixmap getIconImage(const RemoteItem& item, int size) { return assetImage(item._getIconPath(), size); }

QPixmap getLocalIconImage(int size) { return assetImage(RemoteItem::localIconPath(), size); }

QPixmap getIcon(const QString& type) { return assetImage(RemoteItem::iconPathForType(type), kTypeIconSize); }
}  // namespace remote_icon
