#pragma once
// The status of one engine job ("job/status").

#include <QString>
#include <optional>

#include "base/json.h"

class JobStatus {
public:
    qint64 id = 0;
    std::optional<QString> startTime;
    std::optional<QString> endTime;
    std::optional<bool> finished;
    std::optional<bool> success;
    std::optional<QString> error;
    std::optional<QString> group;

    // Where the outcome comes from: the engine's status of the job, or, once the engine had forgotten the
    // finished job ("job not found"), what its statistics still told; `lost` when they did not tell, and the
    // status is then finished and unsuccessful with `error` saying so. Not part of the engine's reply.
    enum class Source { engine, statistics, lost };
    Source source = Source::engine;

    // The job's output object as decoded, read-only; absent when the reply had none.
    const std::optional<Json>& output() const { return output_; }
    JobStatus& setOutput(std::optional<Json> output);  // must be a JSON object when given

    // Throws Json::type_error; "id" is required.
    static JobStatus fromJson(const Json& json);
    Json toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const JobStatus&) const = default;

private:
    std::optional<Json> output_;
};

inline std::size_t qHash(const JobStatus& r, std::size_t seed = 0) { return r.hash() ^ seed; }
