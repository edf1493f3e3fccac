#include "controller/job_util.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <memory>
#include <optional>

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

// The first of title, "title (1)", "title (2)", ... that no stored job bears.
QString uniqueTitle(DbExecutor& t, const QString& title) {
    auto taken = [&t](const QString& candidate) {
        QueryArgs args;
        args.where = QStringLiteral("title = ?");
        args.whereArgs = {candidate};
        return !t.query(Job::kTable, args).isEmpty();
    };
    QString candidate = title;
    for (int n = 1; taken(candidate); ++n) candidate = QStringLiteral("%1 (%2)").arg(title).arg(n);
    return candidate;
}

struct Planned {
    Job job;
    qint64 fileId = -1;
    Json element;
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

QCoro::Task<QList<Job>> importJobsFromFile(QString path) {
    std::vector<Planned> parents, children;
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
        for (const Json& element : doc) {
            Planned p{_applyJsonValuesToJob(element), -1, element};
            p.fileId = p.job.id.valueOr(-1);
            p.job.id.setNull();
            (isChild(element) ? children : parents).push_back(std::move(p));
        }
    } catch (const std::exception& e) {
        dprint::appLogError(QStringLiteral("Error importing jobs: ") + QString::fromUtf8(e.what()));
        throw;
    }

    auto db = co_await database_provider::database();
    auto work = [parents = std::move(parents), children = std::move(children)](DbExecutor& x) mutable {
        return x.inTransaction([&](DbExecutor& t) {
            QHash<qint64, qint64> ids;  // id in the file -> id stored
            QList<Job> stored;
            for (Planned& p : parents) {
                // A parent is stored without the file's links; they are rebuilt below.
                p.job.parentId.setNull();
                p.job.anotherAddTargetList.setNull();
                if (const QString title = p.job.title.valueOr(QString()); !title.isEmpty())
                    p.job.title.set(uniqueTitle(t, title));
                const qint64 id = t.insert(Job::kTable, db_record::setValues(p.job));
                p.job.id.set(id);
                if (p.fileId > 0) ids.insert(p.fileId, id);
                stored << p.job;
            }
            for (Planned& c : children) {
                if (const std::optional<QString> parent = c.job.parentId.value()) {
                    bool ok = false;
                    const qint64 fileParent = parent->toLongLong(&ok);
                    if (ok && ids.contains(fileParent)) c.job.parentId.set(QString::number(ids.value(fileParent)));
                    else c.job.parentId.setNull();
                }
                const qint64 id = t.insert(Job::kTable, db_record::setValues(c.job));
                c.job.id.set(id);
                if (c.fileId > 0) ids.insert(c.fileId, id);
                stored << c.job;
            }
            for (qsizetype i = 0; i < qsizetype(parents.size()); ++i) {
                const Json& element = parents[size_t(i)].element;
                if (!element.contains("anotherAddTargetList") || !element.at("anotherAddTargetList").is_string()) continue;
                const std::string text = element.at("anotherAddTargetList").get<std::string>();
                if (text.empty()) continue;
                Json list;
                try {
                    list = Json::parse(text);
                } catch (const std::exception&) {
                    throw DatabaseException(QStringLiteral("the child list of a job cannot be read"));
                }
                if (!list.is_array()) throw DatabaseException(QStringLiteral("the child list of a job is not a list"));
                Json mapped = Json::array();
                for (const Json& id : list)
                    if (id.is_number_integer() && ids.contains(id.get<qint64>())) mapped.push_back(ids.value(id.get<qint64>()));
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
    qInfo().noquote() << QStringLiteral("Imported %1 jobs from: %2").arg(result.size()).arg(path);
    co_return result;
}

}  // namespace job_util
