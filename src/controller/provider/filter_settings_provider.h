#pragma once
// The folder comparison's filter settings: the patterns to leave out and the size limit, as a list of rules
// stored in the preference "excludedFilters" (one JSON text per rule, in list order).

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "base/json.h"
#include "base/notifier.h"
#include "base/state_scope.h"

class PreferenceStore;

enum class ExcludeRuleType { customRule, existRule, maxSize };

struct ExcludeRule {
    ExcludeRuleType type = ExcludeRuleType::customRule;
    QString rule;  // the pattern; "maxSize" for the size limit
    bool isChecked = false;
    qint64 size = 0;  // megabytes, for the size limit

    // {"type", "rule", "isChecked", "size"} in this order.
    Json toJson() const;
    // Throws std::invalid_argument for an unknown type or a field of the wrong kind.
    static ExcludeRule fromJson(const Json& json);
    bool operator==(const ExcludeRule&) const = default;
};

QString toString(ExcludeRuleType type);


class FilterSettingsNotifier : public Notifier<QList<ExcludeRule>> {
    Q_OBJECT
public:
    // Reads the store at once (through loadFilters).
    explicit FilterSettingsNotifier(PreferenceStore* store);

    // Reads "excludedFilters" into the state; when any text does not decode, the state stays as it was.
    // Returns the state in both cases.
    QCoro::Task<QList<ExcludeRule>> loadFilters();
    // Writes the state to "excludedFilters".
    QCoro::Task<void> saveFilters();
    // Appends the rule unless a rule of the same type and text is held (which then keeps its values).
    void addFilter(ExcludeRule rule);
    // Empties the state at once, then removes the preference.
    QCoro::Task<void> clearFilters();

    static inline const QString kPreferenceKey = QStringLiteral("excludedFilters");

private:
    PreferenceStore* store_;
};

extern const Provider<FilterSettingsNotifier> filterSettingsProvider;
