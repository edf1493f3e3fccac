#pragma once
// Tests that follow engine jobs by hand: a request to the selected engine, and the end a follower's callback
// saw.

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

#include "base/json.h"
#include "controller/api.h"
#include "model/job_group_manager.h"
#include "support/await_task.h"

namespace test_support {

// What a follower's end callback was given.
struct JobEnd {
    bool ended = false;
    std::optional<QString> failure;
};

inline QCoro::Task<void> noteJobEnd(std::shared_ptr<JobEnd> end, JobGroupInfoRef group) {
    end->ended = true;
    if (group) end->failure = group->failure;
    co_return;
}

// One request to the selected engine; the reply's status and object.
inline std::pair<int, Json> engineCall(const QString& endpoint, const Json& body) {
    const ApiReply reply = awaitTask(API::send(API::buildRequest(endpoint, body)));
    return {reply.statusCode, reply.jsonObject()};
}

}  // namespace test_support
