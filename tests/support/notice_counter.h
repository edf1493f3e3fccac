#pragma once
// A user-notice presenter for tests: shows nothing and counts the dialogs that code without widgets asks for.

#include "util/user_notice.h"

namespace test_support {

class NoticeCounter : public UserNoticePresenter {
public:
    int networkErrors = 0;
    int tooManyOpenFiles = 0;
    void showNetworkErrorDialog(StateScope*, QObject*, const QString&) override { ++networkErrors; }
    void showTooManyOpenFilesDialog() override { ++tooManyOpenFiles; }
};

}  // namespace test_support
