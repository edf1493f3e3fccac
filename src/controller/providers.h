#pragma once
// The providers (backends) that the selected engine offers, loaded through "config/providers". The list
// holds the last successful reply; a reply for an engine no longer selected is dropped, and a load asked for
// after the selection changed goes to the engine selected now even while the old engine's load still runs.

#include <QCoroTask>
#include <QList>
#include <QObject>

#include "model/connection_info.h"
#include "model/provider_item.h"

class Providers : public QObject {
    Q_OBJECT
public:
    static Providers& instance();
    static void resetForTests();

    const QList<ProviderItem>& providers() const { return providers_; }
    bool isFetching() const { return isFetching_; }
    // Did the last load that ran to its end for the engine selected then bring a list?
    bool lastFetchSucceeded() const { return lastFetchSucceeded_; }

    // Loads the list; when a load of the engine selected now already runs, waits for that one to end, so that
    // lastFetchSucceeded() tells afterwards how it went.
    QCoro::Task<void> init();
    // Returns at once while a load of the engine selected now runs. Failures are logged at debug level and
    // keep the list.
    QCoro::Task<void> fetchProviders();

signals:
    void stateChanged();
    // The newest load has ended (lastFetchSucceeded() says how).
    void fetchEnded();

private:
    Providers() = default;
    QList<ProviderItem> providers_;
    bool isFetching_ = false;
    bool lastFetchSucceeded_ = false;
    // The engine of the newest load and that load's number: an older load that ends leaves the flag alone.
    ConnectionRef fetchingEngine_;
    quint64 fetchNumber_ = 0;
};
