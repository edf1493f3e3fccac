// The file list's rules on plain entries: orders by each column, the special first row, duplicate names and
// counts, and the model's cells.
#include <QTest>
#include <QTimeZone>

#include "model/remote_item.h"
#include "view/explorer/file_list_model.h"

namespace {
FileItemRef entry(const QString& name, bool dir, qint64 size = 0, const QString& mime = {}, const QString& time = {}) {
    auto e = std::make_shared<FileItem>();
    e->Name = name;
    e->IsDir = dir;
    e->Size = dir ? -1 : size;
    e->MimeType = mime;
    e->ModTime = time;
    e->Path = name;
    return e;
}
QStringList namesOf(const QList<FileItemRef>& rows) {
    QStringList out;
    for (const FileItemRef& e : rows) out << e->Name;
    return out;
}
}  // namespace

class TestFileListRules : public QObject {
    Q_OBJECT
private slots:
    void orders_data() {
        QTest::addColumn<int>("column");  // -1: the default order
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("default") << -1 << true << QStringList{"B", "a", "Z.txt", "b.jpg", "c.mp3"};
        QTest::newRow("name asc, by code units") << int(ColumnId::name) << true << QStringList{"B", "Z.txt", "a", "b.jpg", "c.mp3"};
        QTest::newRow("name desc") << int(ColumnId::name) << false << QStringList{"c.mp3", "b.jpg", "a", "Z.txt", "B"};
        QTest::newRow("type desc keeps folders first") << int(ColumnId::type) << false << QStringList{"a", "B", "Z.txt", "b.jpg", "c.mp3"};
        QTest::newRow("size asc: folders first") << int(ColumnId::size) << true << QStringList{"a", "B", "b.jpg", "c.mp3", "Z.txt"};
        QTest::newRow("date desc") << int(ColumnId::dateModified) << false << QStringList{"c.mp3", "b.jpg", "Z.txt", "a", "B"};
    }
    void orders() {
        QFETCH(int, column);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        QList<FileItemRef> list{entry("a", true, 0, {}, "2024-01-02T00:00:00Z"), entry("Z.txt", false, 30, "text/plain", "2024-01-03T00:00:00Z"),
                                entry("b.jpg", false, 1, "image/jpeg", "2024-01-04T00:00:00Z"), entry("B", true, 0, {}, "2024-01-01T00:00:00Z"),
                                entry("c.mp3", false, 2, "audio/mpeg", "2024-01-05T00:00:00Z")};
        std::optional<ListSort> sort;
        if (column >= 0) sort = ListSort{ColumnId(column), ascending};
        file_list_rules::order(list, sort);
        QCOMPARE(namesOf(list), expected);
    }

    void specialRowCountsAndDuplicates() {
        auto root = std::make_shared<RemoteItem>(QStringLiteral("/"), QStringLiteral("local"),
                                                 RemoteItem::Args{.isLocal = true, .path = QStringLiteral("home/me")});
        FileItem top;
        top.Path = QStringLiteral("home/me");
        FileItem below;
        below.Path = QStringLiteral("home/me/docs");
        FileItem remoteRoot;
        QCOMPARE(file_list_rules::makeSpecialRow(top, root)->Name, QStringLiteral("."));  // the tab's top path
        QCOMPARE(file_list_rules::makeSpecialRow(below, root)->Name, QStringLiteral(".."));
        QCOMPARE(file_list_rules::makeSpecialRow(below, root)->Path, QStringLiteral("home/me"));
        QCOMPARE(file_list_rules::makeSpecialRow(remoteRoot, std::make_shared<RemoteItem>("r", "s3"))->Name, QStringLiteral("."));

        QList<FileItemRef> listing{entry("a.txt", false, 1000), entry("b", true), entry("a.txt", false, 500),
                                   entry("A.txt", false, 72), entry("b", true)};
        const PreparedListing p = file_list_rules::prepare(listing, std::nullopt, below, root);
        QCOMPARE(namesOf(p.duplicateNames), (QStringList{"a.txt", "b"}));
        QVERIFY(p.duplicateNames.first() == listing.first());  // the first entry of the name
        QCOMPARE(p.numFiles, 3);
        QCOMPARE(p.numFolders, 2);
        QCOMPARE(p.totalSize, 1572);
        QCOMPARE(p.rows.size(), 6);
        QCOMPARE(p.rows.first()->Name, QStringLiteral(".."));
        // with a sort the engine's own "." and ".." entries are left out
        const PreparedListing sorted = file_list_rules::prepare({entry("..", true), entry("x", false)},
                                                                ListSort{ColumnId::name, true}, below, root);
        QCOMPARE(namesOf(sorted.rows), (QStringList{"..", "x"}));
    }

    void cells() {
        // "JPG" is not the table's "jpg": the type comes from the MIME type
        QCOMPARE(FileListModel::typeText(*entry("photo.JPG", false, 1, "image/jpeg"), "Folder"), QStringLiteral("jpg"));
        QCOMPARE(FileListModel::typeText(*entry("photo.jpg", false, 1, "image/jpeg"), "Folder"), QStringLiteral("Image"));
        QCOMPARE(FileListModel::typeText(*entry("..", true), "Folder"), QString());
        QCOMPARE(FileListModel::typeText(*entry(".", true), "Folder"), QStringLiteral("Folder"));
        QCOMPARE(FileListModel::sizeText(*entry("d", true)), QString());
        QCOMPARE(FileListModel::sizeText(*entry("f", false, 1536)), QStringLiteral("2 KB"));
        QVERIFY(FileListModel::dateText(*entry("f", false, 1, {}, {})).isEmpty());
        const QString text = file_list_rules::formatModTime(QStringLiteral("2024-03-05T10:20:30.123456789Z"));
        QCOMPARE(text, QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC).toLocalTime().toString("MM/dd/yyyy HH:mm"));
        QVERIFY(file_list_rules::formatModTime(QStringLiteral("garbage")).isEmpty());
    }
};

QTEST_MAIN(TestFileListRules)
#include "test_file_list_rules.moc"
