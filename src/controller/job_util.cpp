#include "controller/job_util.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <memory>
#include <optional>
#include <string>

#include "db/database_provider.h"
#include "model/global.h"
#include "util/dprint.h"

namespace job_util {
namespace {

void setText(DbField<QString>& field, const Json& element) {
    const std::string key = field.column().toStdString();
    if (!element.contains(key) || element.at(key).is_null()) return field.setNull();
    const Json& v = element.at(key);
    if (!v.is_string()) throw ImportError("\"" + key + "\" is not a text");
    field.set(fromStd(v.get<std::string>()));
}

void setInteger(DbField<qint64>& field, const Json& element) {
    const std::string key = field.column().toStdString();
    if (!element.contains(key) || element.at(key).is_null()) return field.setNull();
    const Json& v = element.at(key);
    if (!v.is_number_integer()) throw ImportError("\"" + key + "\" is not an integer");
    field.set(v.get<qint64>());
}

bool isChild(const Json& element) {
    return element.is_object() && element.contains("isChildJob") && element.at("isChildJob").is_string() &&
           element.at("isChildJob").get<std::string>() == "true";
}

// Titles that no stored job bears: the first of title, "title (1)", "title (2)", ... that is free. The titles of
// the table are read once; each title given out is taken at once, and the search for a title goes on from
// the last number it gave, so a file of a thousand jobs of one title needs no search per candidate.
class TitleBook {
public:
    explicit TitleBook(DbExecutor& t) {
        for (const DbRow& row : t.select(QStringLiteral("SELECT title FROM job WHERE title IS NOT NULL")))
            taken_.insert(row.value(QStringLiteral("title")).toString());
    }
    QString take(const QString& title) {
        QString candidate = title;
        int& n = next_[title];
        if (taken_.contains(candidate)) {
            if (n < 1) n = 1;
            for (; taken_.contains(candidate = QStringLiteral("%1 (%2)").arg(title).arg(n)); ++n) {
            }
        }
        taken_.insert(candidate);
        return candidate;
    }
    // A title that an imported child shares with its own parent.
    void share(const QString& title) { taken_.insert(title); }

private:
    QSet<QString> taken_;
    QHash<QString, int> next_;
};

// An imported job's schedule starts off: a shared file must not start deleting syncs on this machine by
// itself. True when the document had it on.
bool turnScheduleOff(Job& job) {
    const std::optional<QString> text = job.configJson.value();
    if (!text || text->isEmpty()) return false;
    try {
        Json doc = parseJson(text->toUtf8());
        if (!doc.is_object() || !doc.contains("enableScheduling") || doc.at("enableScheduling") != Json(true)) return false;
        doc["enableScheduling"] = false;
        job.configJson.set(dumpJson(doc));
        return true;
    } catch (const std::exception&) {
        // A document that cannot be read is stored as it stands; the scheduler does not run it.
        return false;
    }
}

// The ids of a child list of the file; throws ImportError when the text is no list.
QList<qint64> listedIds(const Json& element) {
    QList<qint64> ids;
    if (!element.contains("anotherAddTargetList") || !element.at("anotherAddTargetList").is_string()) return ids;
    const std::string text = element.at("anotherAddTargetList").get<std::string>();
    if (text.empty()) return ids;
    Json list;
    try {
        list = Json::parse(text);
    } catch (const std::exception&) {
        throw ImportError("the child list of a job cannot be read");
    }
    if (!list.is_array()) throw ImportError("the child list of a job is not a list");
    for (const Json& id : list)
        if (id.is_number_integer()) ids << id.get<qint64>();
    return ids;
}

struct Planned {
    Job job;
    qint64 fileId = -1;
    Json element;
    QList<qint64> listed;  // a parent's child ids in the file
    qsizetype parent = -1; // a child's parent among the planned parents
};
}  // namespace

QString defaultExportName(const QDateTime& time) {
    QString stamp = time.toString(Qt::ISODateWithMs);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-')).replace(QLatin1Char('T'), QLatin1Char('_'));
    return QStringLiteral("rclone_jobs_") + stamp + QStringLiteral(".json");
}

QString exportJobsToTempFile(const QList<Job>& jobs, const QString& fileName) {
    try {
        Json list = Json::array();
        for (const Job& job : jobs) list.push_back(job.toJson());
        const QByteArray text = dumpJson(list).toUtf8();
        const QString folder = Global::tempFolder();
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) throw std::runtime_error("the temporary folder is missing");
        // The typed name names a file of this folder only: "../x" or an absolute name write nowhere else.
        QString name = fileName.isEmpty() ? defaultExportName(QDateTime::currentDateTime()) : QFileInfo(fileName).fileName();
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            throw std::runtime_error("the file name is empty");
        const QString path = QDir(folder).filePath(name);
        // Made anew: whatever stood under that name (a file, a link) goes first.
        if (QFileInfo(path).isSymLink() || QFileInfo::exists(path)) {
            if (!QFile::remove(path)) throw std::runtime_error("cannot replace " + path.toStdString());
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw std::runtime_error(file.errorString().toStdString());
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        if (file.write(text) != text.size() || !file.flush()) throw std::runtime_error(file.errorString().toStdString());
        file.close();
        qInfo().noquote() << "Jobs exported to: " + path;
        return path;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error exporting jobs: " + QString::fromUtf8(e.what());
        dprint::appLogError(QStringLiteral("Error exporting jobs: ") + QString::fromUtf8(e.what()));
        return QString();
    }
}

Job _applyJsonValuesToJob(const Json& element) {
    if (!element.is_object()) throw ImportError("an element of the file is not a job object");
    Job job;
    setInteger(job.id, element);
    setText(job.title, element);
    setInteger(job.type, element);
    setText(job.lastUpdated, element);
    setText(job.lastExecution, element);
    setText(job.created, element);
    setText(job.srcRemote, element);
    setText(job.srcPath, element);
    setText(job.dstRemote, element);
    setText(job.dstPath, element);
    setText(job.configJson, element);
    setText(job.anotherAddTargetList, element);
    setText(job.isChildJob, element);
    setText(job.parentId, element);
    setText(job.connectionName, element);
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    if (job.lastUpdated.isNull()) job.lastUpdated.set(now);
    if (job.created.isNull()) job.created.set(now);
    return job;
}

QCoro::Task<QList<Job>> importJobsFromFile(QString path, std::shared_ptr<ImportReport> report) {
    std::vector<Planned> parents, children;
    int schedulesOff = 0;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw ImportError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
        Json doc;
        try {
            doc = parseJson(file.readAll());
        } catch (const std::exception& e) {
            throw ImportError(std::string("the file is not JSON: ") + e.what());
        }
        if (!doc.is_array()) throw ImportError("the file does not hold a list of jobs");
        // Every element is read before anything is stored: a bad one stores nothing.
        QSet<qint64> seen;
        for (const Json& element : doc) {
            Planned p{_applyJsonValuesToJob(element), -1, element, {}, -1};
            p.fileId = p.job.id.valueOr(-1);
            // One id names one job: with two, a child could not tell which family it belongs to.
            if (p.fileId > 0) {
                if (seen.contains(p.fileId))
                    throw ImportError("the file holds the job id " + std::to_string(p.fileId) + " more than once");
                seen.insert(p.fileId);
            }
            p.job.id.setNull();
            // A run of the original is no run of the copy.
            p.job.lastExecution.setNull();
            if (turnScheduleOff(p.job)) ++schedulesOff;
            if (isChild(element)) {
                children.push_back(std::move(p));
            } else {
                p.listed = listedIds(element);
                parents.push_back(std::move(p));
            }
        }
        // A child belongs to the parent it names only when that parent lists it too.
        QHash<qint64, qsizetype> parentAt;
        for (qsizetype i = 0; i < qsizetype(parents.size()); ++i)
            if (parents[size_t(i)].fileId > 0) parentAt.insert(parents[size_t(i)].fileId, i);
        for (Planned& c : children) {
            bool ok = false;
            const qint64 named = c.job.parentId.valueOr(QString()).toLongLong(&ok);
            const qsizetype at = ok ? parentAt.value(named, -1) : -1;
            if (at >= 0 && c.fileId > 0 && parents[size_t(at)].listed.contains(c.fileId)) c.parent = at;
        }
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Error importing jobs: ") + QString::fromUtf8(e.what()));
        throw;
    }

    auto db = co_await database_provider::database();
    auto work = [parents = std::move(parents), children = std::move(children)](DbExecutor& x) mutable {
        return x.inTransaction([&](DbExecutor& t) {
            TitleBook titles(t);
            QHash<qint64, qint64> ids;  // id in the file -> id stored
            QList<Job> stored;
            for (Planned& p : parents) {
                // A parent is stored without the file's links; they are rebuilt below.
                p.job.parentId.setNull();
                p.job.anotherAddTargetList.setNull();
                if (const QString title = p.job.title.valueOr(QString()); !title.isEmpty()) p.job.title.set(titles.take(title));
                const qint64 id = t.insert(Job::kTable, db_record::setValues(p.job));
                p.job.id.set(id);
                if (p.fileId > 0) ids.insert(p.fileId, id);
                stored << p.job;
            }
            for (Planned& c : children) {
                if (c.parent >= 0) {
                    // A child carries its parent's title, which is its family's alone.
                    const Job& parent = parents[size_t(c.parent)].job;
                    c.job.parentId.set(QString::number(*parent.id.value()));
                    c.job.title.set(parent.title.value());
                } else {
                    // Without its family it is a job of its own, which the job manager shows and can delete,
                    // under a title that no other job is saved under.
                    c.job.parentId.setNull();
                    c.job.isChildJob.set(QStringLiteral("false"));
                    c.job.anotherAddTargetList.setNull();
                    if (const QString title = c.job.title.valueOr(QString()); !title.isEmpty()) c.job.title.set(titles.take(title));
                }
                const qint64 id = t.insert(Job::kTable, db_record::setValues(c.job));
                c.job.id.set(id);
                if (c.fileId > 0) ids.insert(c.fileId, id);
                stored << c.job;
            }
            for (qsizetype i = 0; i < qsizetype(parents.size()); ++i) {
                const Planned& p = parents[size_t(i)];
                QSet<qint64> own;
                for (const Planned& c : children)
                    if (c.parent == i) own.insert(c.fileId);
                Json mapped = Json::array();
                for (qint64 id : p.listed)
                    if (own.contains(id) && ids.contains(id)) mapped.push_back(ids.value(id));
                if (mapped.empty()) continue;
                Job& job = stored[i];
                job.anotherAddTargetList.set(dumpJson(mapped));
                Job change;
                change.anotherAddTargetList.set(*job.anotherAddTargetList.value());
                t.update(Job::kTable, db_record::setValues(change), QStringLiteral("id = ?"), {*job.id.value()});
            }
            return stored;
        });
    };
    QList<Job> result;
    std::optional<QString> failure;
    try {
        result = co_await db->run(std::move(work));
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure) {
        dprint::appLogError(QStringLiteral("Error importing jobs: ") + *failure);
        throw ImportError(failure->toStdString());
    }
    if (report) report->schedulesTurnedOff = schedulesOff;
    qInfo().noquote() << QStringLiteral("Imported %1 jobs from: %2").arg(result.size()).arg(path);
    co_return result;
}

}  // namespace job_util
