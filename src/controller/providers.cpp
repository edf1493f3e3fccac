/*
 * Keeps one shared list of providers and replaces it as a whole when a load succeeds. init() joins
 * a running load of the same engine or starts one; fetchProviders() sends the request, decodes the
 * reply and announces the new list, then fetchEnded releases the waiters. Loads for different
 * engines can overlap, so fetchNumber_ decides which of them may clear the running state. The
 * object can be replaced by resetForTests() during a co_await, hence the QPointer checks before
 * members are touched again.
 */
#include "controller/providers.h"

#include <QCoroSignal>
#include <QPointer>
#include <QThread>
#include <exception>
#include <memory>

#include "controller/api.h"
#include "controller/selection_guard.h"
#include "util/dprint.h"

namespace {
std::unique_ptr<Providers>& providersSlot() {
    static std::unique_ptr<Providers> instance;
    return instance;
}
}  // namespace

Providers& Providers::instance() {
    if (!providersSlot()) providersSlot().reset(new Providers());
    return *providersSlot();
}

void Providers::resetForTests() { providersSlot().reset(new Providers()); }

QCoro::Task<void> Providers::init() {
    QPointer<Providers> self(this);
    const SelectionGuard guard;
    bool waited = false;
    // Tested again after each signal, because another load may have begun by then. After a wait no
    // load of its own follows, even when the awaited one failed.
    while (isFetching_ && SelectionGuard::sameEngine(fetchingEngine_, guard.asked())) {
        co_await qCoro(this, &Providers::fetchEnded);
        if (!self) co_return;
        waited = true;
    }
    if (!waited) co_await fetchProviders();
}

QCoro::Task<void> Providers::fetchProviders() {
    const SelectionGuard guard;
    if (isFetching_ && SelectionGuard::sameEngine(fetchingEngine_, guard.asked())) co_return;
    // Without a selected connection this throws to the caller, before the load counts as running.
    ApiRequest request = API::buildRequest(QStringLiteral("config/providers"), Json::object());
    isFetching_ = true;
    fetchingEngine_ = guard.asked();
    const quint64 number = ++fetchNumber_;
    QPointer<Providers> self(this);
    bool succeeded = false;
    try {
        const ApiReply reply = co_await API::send(std::move(request));
        if (!self) co_return;
        if (!reply.ok()) {
            dprint::appLogDebug(QStringLiteral("Failed to fetch providers. Status Code: %1").arg(reply.statusCode));
        } else {
            // The option editors made while decoding a large reply on a worker thread are handed to this one.
            QThread* const home = thread();
            auto decode = [home](const Json& object) {
                QList<ProviderItem> items;
                const Json& list = object.at("providers");
                if (!list.is_array()) throw Json::type_error::create(302, "providers is not a list", &list);
                for (const Json& p : list) items << ProviderItem::fromJson(p);
                // An object can be moved only from the thread it lives in, so this has to happen
                // inside the decoder.
                for (const ProviderItem& item : items)
                    for (const Option& option : item.options) option.valueEditor->moveToThread(home);
                return items;
            };
            const QList<ProviderItem> loaded = co_await API::decodeReply(reply, std::move(decode));
            if (!self) co_return;
            if (guard.stillSelected()) {
                providers_ = loaded;
                succeeded = true;
                emit stateChanged();
            } else {
                dprint::appLogDebug(QStringLiteral("fetchProviders - dropped the providers of an engine no longer selected"));
            }
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        dprint::appLogDebug(QStringLiteral("fetchProviders - Error: ") + QString::fromUtf8(e.what()));
    }
    // If load 2 starts while load 1 runs, load 1 ends with number 1 against fetchNumber_ 2 and
    // changes nothing here. The flag is cleared before fetchEnded, since init() tests it on waking
    // and would otherwise wait again.
    if (number == fetchNumber_) {
        lastFetchSucceeded_ = succeeded;
        isFetching_ = false;
        fetchingEngine_.reset();
        emit fetchEnded();
    }
}
