/*
 * Converts a job status between JSON, text and a hash through the shared record helpers. Decoding
 * goes through a fresh record, so a status read from JSON keeps the default source.
 */
#include "model/job_status.h"

#include "model/record_json.h"

using namespace record_json;

JobStatus& JobStatus::setOutput(std::optional<Json> output) {
    // None is accepted and clears the output; a value that is not an object throws before the old
    // output is replaced.
    if (output && !output->is_object()) typeError("output", "a JSON object", &*output);
    output_ = std::move(output);
    return *this;
}

JobStatus JobStatus::fromJson(const Json& json) {
    requireObject(json, "JobStatus");
    JobStatus r;
    // A number with a fraction is cut, so 7.0 is read as 7.
    r.id = reqInteger(json, "id");
    r.startTime = optText(json, "startTime");
    r.endTime = optText(json, "endTime");
    r.finished = optFlag(json, "finished");
    r.success = optFlag(json, "success");
    r.error = optText(json, "error");
    r.group = optText(json, "group");
    r.output_ = optObject(json, "output");
    return r;
}

Json JobStatus::toJson() const {
    Json j = Json::object();
    j["id"] = toJsonValue(id);
    j["startTime"] = toJsonValue(startTime);
    j["endTime"] = toJsonValue(endTime);
    j["finished"] = toJsonValue(finished);
    j["success"] = toJsonValue(success);
    j["error"] = toJsonValue(error);
    j["group"] = toJsonValue(group);
    j["output"] = toJsonValue(output_);
    return j;
}

QString JobStatus::toString() const {
    return TextForm("JobStatus")
        .add("id", id)
        .add("startTime", startTime)
        .add("endTime", endTime)
        .add("finished", finished)
        .add("success", success)
        .add("error", error)
        .add("group", group)
        .add("output", output_)
        .done();
}

// The source is left out although equality compares it: two statuses that differ only there are
// unequal but share a hash, which a hash table allows.
std::size_t JobStatus::hash() const {
    return Hasher("JobStatus")
        .add(id).add(startTime).add(endTime).add(finished).add(success).add(error).add(group).add(output_)
        .value();
}
