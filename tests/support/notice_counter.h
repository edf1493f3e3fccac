#pragma once
// A user-notice presenter for tests: shows nothing, counts the dialogs that code without widgets asks for and
// keeps the network errors' messages.

#include <QStringList>

#include "util/user_notice.h"

namespace test_support {

class NoticeCounter : public UserNoticePresenter {
public:
    int networkErrors = 0;
    QStringList networkMessages;
    int tooManyOpenFiles = 0;
    void showNetworkErrorDialog(StateScope*, QObject*, const QString& message) override {
        ++networkErrors;
        networkMessages << message;
    }
    void showTooManyOpenFilesDialog() override { ++tooManyOpenFiles; }
    QList<QStringList> alerts;  // title and message of each
    void showAlert(QObject*, const QString& title, const QString& message) override { alerts.append({title, message}); }
};

}  // namespace test_support
