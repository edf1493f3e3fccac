/*
 * Stores jobs and the child jobs that belong to them. The link is kept on both sides: the parent
 * lists its children's ids as a JSON array in anotherAddTargetList, and each child names its
 * parent in parentId, as text. getChildJobs follows the first side, while deleteChildJobs and
 * isJobNameUnique use the second, so both must agree. saveWithChildren writes the two sides
 * together in one transaction and moves the history of replaced children to their new rows.
 */
#include "db/job.h"

#include <QDebug>
#include <vector>

#include "db/database_provider.h"
#include "db/history.h"

namespace {
// A missing id becomes a null variant, bound as NULL, which makes the "? IS NULL" test in
// isJobNameUnique true.
QVariant idArg(std::optional<qint64> id) { return id ? QVariant(*id) : QVariant(); }
}  // namespace

QString Job::toString() const {
    return QStringLiteral("Job{id: ") + id.text() + QStringLiteral(", title: ") + title.text() +
           QStringLiteral(", type: ") + type.text() + QStringLiteral(", lastUpdated: ") + lastUpdated.text() +
           QStringLiteral(", created: ") + created.text() + QLatin1Char('}');
}

QCoro::Task<Job> Job::get(qint64 id) {
    auto db = co_await database_provider::database();
    QueryArgs args;
    args.where = QStringLiteral("id = ?");
    args.whereArgs = {id};
    const QList<DbRow> rows = co_await db->query(kTable, args);
    co_return rows.isEmpty() ? Job() : db_record::fromRow<Job>(rows.first());
}

QCoro::Task<QList<Job>> Job::getAll() {
    auto db = co_await database_provider::database();
    co_return db_record::fromRows<Job>(co_await db->query(kTable));
}

QCoro::Task<qint64> Job::insert(Job job) {
    auto db = co_await database_provider::database();
    co_return co_await db->insert(kTable, db_record::setValues(job), ConflictAlgorithm::replace);
}

QCoro::Task<void> Job::update(Job job) {
    co_await database_provider::updateWhere(kTable, db_record::setValues(job), QStringLiteral("id"), job.id.toVariant());
}

QCoro::Task<void> Job::updateParentId(qint64 id, qint64 parentId) {
    // Written as text because the queries on parentId in this class also bind the id as text.
    const DbValues values{{QStringLiteral("parentId"), QString::number(parentId)}};
    co_await database_provider::updateWhere(kTable, values, QStringLiteral("id"), id);
}

QCoro::Task<QList<Job>> Job::getChildJobs(std::optional<Job> job) {
    if (!job) co_return {};
    const std::optional<QString>& list = job->anotherAddTargetList.value();
    if (!list || list->isEmpty()) co_return {};
    try {
        const Json ids = parseJson(*list);
        if (!ids.is_array()) throw std::runtime_error("anotherAddTargetList is not a list: " + list->toStdString());
        std::vector<QCoro::Task<Job>> fetches;  // all started at once
        for (const Json& id : ids) {
            if (!id.is_number_integer()) throw std::runtime_error("not a job id: " + id.dump());
            fetches.push_back(get(id.get<qint64>()));
        }
        QList<Job> children;
        // Awaiting in list order keeps the children in the order of the ids, whichever fetch ends
        // first. An id without a row still adds an entry, a Job with no field set: "[4,7]" with 7
        // deleted gives two entries, the second one empty.
        for (auto& fetch : fetches) children.append(co_await std::move(fetch));
        co_return children;
    } catch (const std::exception& e) {
        // One bad id or failed fetch discards the whole result, so the caller gets an empty list
        // and never a partial one.
        qDebug().noquote() << "Error fetching child jobs:" << e.what();
    }
    co_return {};
}

QCoro::Task<void> Job::deleteJobByConnectionName(QString name) {
    co_await database_provider::deleteWhere(kTable, QStringLiteral("connectionName"), name);
}

QCoro::Task<void> Job::updateConnectionName(QString oldName, QString newName) {
    const DbValues values{{QStringLiteral("connectionName"), newName}};
    co_await database_provider::updateWhere(kTable, values, QStringLiteral("connectionName"), oldName);
}

QCoro::Task<void> Job::delete_(qint64 id) {
    co_await database_provider::deleteWhere(kTable, QStringLiteral("id"), id);
}

QCoro::Task<bool> Job::isJobNameUnique(QString title, std::optional<qint64> id) {
    auto db = co_await database_provider::database();
    QueryArgs args;
    // The job's own child rows carry its title too.
    args.where = QStringLiteral("title = ? AND (? IS NULL OR (id != ? AND NOT (isChildJob = 'true' AND parentId = ?)))");
    // The id is bound once for each placeholder. For job 5, rows with this title count unless they
    // are row 5 itself or a child whose parentId is "5". Without an id, a single row with the
    // title makes it not unique.
    args.whereArgs = {title, idArg(id), idArg(id), id ? QVariant(QString::number(*id)) : QVariant()};
    const QList<DbRow> rows = co_await db->query(kTable, args);
    co_return rows.isEmpty();
}

QCoro::Task<void> Job::deleteChildJobs(qint64 id) {
    auto db = co_await database_provider::database();
    const QVariantList args{QStringLiteral("true"), QString::number(id)};
    co_await db->deleteRows(kTable, QStringLiteral("isChildJob = ? AND parentId = ?"), args);
}

QCoro::Task<qint64> Job::saveWithChildren(Job main, QList<JobChildSave> children) {
    auto db = co_await database_provider::database();
    // The closure owns the job and its children, and is mutable because saving changes them: child
    // ids are unset and the main job gets its new child list.
    auto work = [main = std::move(main), children = std::move(children)](DbExecutor& x) mutable -> qint64 {
        return x.inTransaction([&](DbExecutor& t) -> qint64 {
            const std::optional<qint64> editedId = main.id.value();
            // The old children go before the new ones are inserted; later, this delete would also
            // hit a new child that already carries this parentId.
            if (editedId)
                t.deleteRows(kTable, QStringLiteral("isChildJob = ? AND parentId = ?"),
                             {QStringLiteral("true"), QString::number(*editedId)});
            QList<qint64> childIds;
            Json ids = Json::array();
            for (JobChildSave& child : children) {
                // The old id is left out of the insert, so the child gets a new one instead of
                // clashing with an existing row.
                child.job.id.unset();
                const qint64 id = t.insert(kTable, db_record::setValues(child.job));
                childIds << id;
                ids.push_back(id);
                // Runs follow the child to its new row: if child 12 is saved again as 31, history
                // rows with jobId 12 now say 31. Without this they would point to a deleted job.
                if (child.replacesId)
                    t.update(History::kTable, {{QStringLiteral("jobId"), id}}, QStringLiteral("jobId = ?"),
                             {*child.replacesId});
            }
            // Set before the main row is written, so that the list goes out with it, for example
            // "[31,32]", or "[]" when there are no children.
            main.anotherAddTargetList.set(dumpJson(ids));
            qint64 mainId = 0;
            if (editedId) {
                mainId = *editedId;
                // No row changes when the job was deleted in the meantime. Throwing leaves the
                // transaction before any child is tied to a parent that does not exist.
                if (t.update(kTable, db_record::setValues(main), QStringLiteral("id = ?"), {mainId}) != 1)
                    throw std::runtime_error("The job to save is no longer stored");
            } else {
                mainId = t.insert(kTable, db_record::setValues(main));
            }
            // A second pass is needed because a new main job has no id until its insert, which
            // itself has to wait for the children's ids.
            for (const qint64 id : childIds)
                t.update(kTable, {{QStringLiteral("parentId"), QString::number(mainId)}}, QStringLiteral("id = ?"), {id});
            return mainId;
        });
    };
    co_return co_await db->run(std::move(work));
}
