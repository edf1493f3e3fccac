// The images of the remotes' icons: the asset of an item's icon at a size, scaled to fit; the "local" icon;
// a type's icon at 20 pixels; a drawn icon where the asset is missing.
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "model/remote_item.h"
#include "util/ui/remote_icon.h"

namespace {
// An asset of `w` x `h` in one colour under `root`.
void writeAsset(const QString& root, const QString& assetPath, int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    const QString file = QDir(root).filePath(assetPath);
    QDir().mkpath(QFileInfo(file).path());
    QVERIFY(image.save(file, "PNG"));
}
RemoteItem::Args localArgs() {
    RemoteItem::Args args;
    args.isLocal = true;
    return args;
}
RemoteItem::Args providerArgs(const QString& provider) {
    RemoteItem::Args args;
    args.provider = provider;
    return args;
}
bool sameImage(const QPixmap& a, const QPixmap& b) {
    return a.toImage().convertToFormat(QImage::Format_ARGB32) == b.toImage().convertToFormat(QImage::Format_ARGB32);
}
}  // namespace

class TestRemoteIcon : public QObject {
    Q_OBJECT
    QTemporaryDir assets;

private slots:
    void initTestCase() {
        writeAsset(assets.path(), RemoteItem::iconPathForType(QStringLiteral("s3")), 60, 30, Qt::red);
        writeAsset(assets.path(), RemoteItem::localIconPath(), 40, 40, Qt::green);
        remote_icon::setAssetRoots({assets.path()});
    }
    void cleanupTestCase() { remote_icon::setAssetRoots({}); }

    void itemIconIsItsAssetScaledToFit() {
        const RemoteItem s3(QStringLiteral("bucket"), QStringLiteral("s3"));
        const QImage image = remote_icon::getIconImage(s3, 30).toImage();
        QCOMPARE(image.size(), QSize(30, 30));
        // 60 x 30 fits as 30 x 15, centred: transparent above and below
        QCOMPARE(QColor(image.pixel(15, 15)), QColor(Qt::red));
        QCOMPARE(qAlpha(image.pixel(15, 2)), 0);
        QCOMPARE(qAlpha(image.pixel(15, 27)), 0);
        QCOMPARE(remote_icon::getIconImage(s3, 64).size(), QSize(64, 64));

        // a local root, and a type that the table lacks, take the "local" asset
        const RemoteItem root(QStringLiteral("/"), QStringLiteral("local"), localArgs());
        const RemoteItem odd(QStringLiteral("x"), QStringLiteral("nosuchbackend"));
        QCOMPARE(QColor(remote_icon::getIconImage(root, 30).toImage().pixel(15, 15)), QColor(Qt::green));
        QVERIFY(sameImage(remote_icon::getIconImage(odd, 30), remote_icon::getLocalIconImage(30)));
    }

    void missingAssetIsDrawn() {
        // an S3 remote of the vendor AWS names "AWS.png", which is not among the assets
        const RemoteItem aws(QStringLiteral("aws"), QStringLiteral("s3"), providerArgs(QStringLiteral("AWS")));
        QCOMPARE(aws.icon, RemoteItem::kIconFolder + QStringLiteral("AWS.png"));
        const QImage image = remote_icon::getIconImage(aws, 30).toImage();
        QCOMPARE(image.size(), QSize(30, 30));
        QCOMPARE(qAlpha(image.pixel(15, 15)), 255);
        QVERIFY(QColor(image.pixel(15, 15)) != QColor(Qt::red));
    }

    void localAndTypeIcons() {
        const QImage local = remote_icon::getLocalIconImage(24).toImage();
        QCOMPARE(local.size(), QSize(24, 24));
        QCOMPARE(QColor(local.pixel(12, 12)), QColor(Qt::green));
        const QPixmap s3 = remote_icon::getIcon(QStringLiteral("S3"));  // in lower case
        QCOMPARE(s3.size(), QSize(20, 20));
        QCOMPARE(QColor(s3.toImage().pixel(10, 10)), QColor(Qt::red));
        QVERIFY(sameImage(remote_icon::getIcon(QStringLiteral("nosuchbackend")), remote_icon::getLocalIconImage(20)));
    }
};

QTEST_MAIN(TestRemoteIcon)
#include "test_remote_icon.moc"
