#pragma once
// The update check in the foreground: the feed is read while a spinner shows, and the user is told what it
// found: the new version with its download page, that this version is the newest, or why no check could be
// made.

#include <QCoroTask>

#include "platform/update_feed.h"

class QWidget;

namespace update_check {
// Checks now and tells the user on `context`. With `tellOnlyAFinishedCheck` (the monthly check, which the
// user did not ask for) a check that could not be made or failed is only logged.
QCoro::Task<UpdateCheckResult> checkInForeground(QWidget* context, bool tellOnlyAFinishedCheck = false);
}  // namespace update_check
