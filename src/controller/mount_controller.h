#pragma once
// The mount and VFS options and mount types of the selected engine: the last set that was fetched well.

#include <QCoroTask>
#include <QObject>
#include <optional>

#include "model/mount_options.h"

class MountController : public QObject {
    Q_OBJECT
public:
    static MountController& instance();
    static void resetForTests();

    // No value until a fetch succeeded.
    const std::optional<MountOptions>& state() const { return options_; }

    QCoro::Task<void> init();
    // Fetches the options of the selected engine. An empty reply (the request failed) keeps the current set;
    // a reply that arrives after another engine was selected is dropped. Throws Json::type_error when a
    // non-empty reply does not decode; the current set stays.
    QCoro::Task<void> fetchMountOptions();

signals:
    void stateChanged();

private:
    MountController() = default;
    std::optional<MountOptions> options_;
};
