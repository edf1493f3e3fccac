/*
 * Keeps the comparison's exclude rules as notifier state and converts them to and from the JSON
 * texts held in the preference store. The constructor starts loadFilters, which has no suspension
 * point and so has run to its end by the time the constructor returns. From then on the state is
 * what counts: addFilter changes it in memory alone, and the change reaches the store when
 * saveFilters is called. The store pointer may be null; the rules then live in memory only.
 */
#include "controller/provider/filter_settings_provider.h"

#include <stdexcept>

#include "base/task.h"
#include "controller/provider/settings_controller.h"
#include "platform/preference_store.h"
#include "util/dprint.h"

QString toString(ExcludeRuleType type) {
    switch (type) {
        case ExcludeRuleType::customRule: return QStringLiteral("customRule");
        case ExcludeRuleType::existRule: return QStringLiteral("existRule");
        case ExcludeRuleType::maxSize: return QStringLiteral("maxSize");
    }
    // Reached only by a value outside the three enumerators; the result is a null string.
    return {};
}

Json ExcludeRule::toJson() const {
    Json out = Json::object();
    out["type"] = toStd(toString(type));
    out["rule"] = toStd(rule);
    out["isChecked"] = isChecked;
    out["size"] = size;
    return out;
}

// Every field is checked before any is read, so a rule is never returned half filled. Other keys
// are ignored. A size of 5 passes, while 5.0 is a floating-point number and is refused.
ExcludeRule ExcludeRule::fromJson(const Json& json) {
    if (!json.is_object()) throw std::invalid_argument("an exclude rule is not an object");
    const auto type = json.find("type");
    const auto rule = json.find("rule");
    const auto checked = json.find("isChecked");
    const auto size = json.find("size");
    if (type == json.end() || !type->is_string()) throw std::invalid_argument("\"type\" is not a text");
    if (rule == json.end() || !rule->is_string()) throw std::invalid_argument("\"rule\" is not a text");
    if (checked == json.end() || !checked->is_boolean()) throw std::invalid_argument("\"isChecked\" is not a boolean");
    if (size == json.end() || !size->is_number_integer()) throw std::invalid_argument("\"size\" is not an integer");
    ExcludeRule out;
    const QString typeName = QString::fromStdString(type->get<std::string>());
    bool known = false;
    // Names are matched through toString, so writing and reading share one spelling. A new
    // enumerator must be added to this list too, or its stored rules are refused as unknown.
    for (ExcludeRuleType t : {ExcludeRuleType::customRule, ExcludeRuleType::existRule, ExcludeRuleType::maxSize})
        if (toString(t) == typeName) {
            out.type = t;
            known = true;
        }
    if (!known) throw std::invalid_argument("unknown exclude rule type: " + typeName.toStdString());
    out.rule = QString::fromStdString(rule->get<std::string>());
    out.isChecked = checked->get<bool>();
    out.size = size->get<qint64>();
    return out;
}

FilterSettingsNotifier::FilterSettingsNotifier(PreferenceStore* store) : store_(store) {
    task::startDetached(loadFilters(), "loading the comparison filters");
}

QCoro::Task<QList<ExcludeRule>> FilterSettingsNotifier::loadFilters() {
    const QStringList texts = store_ ? store_->getStringList(kPreferenceKey).value_or(QStringList{}) : QStringList{};
    QList<ExcludeRule> rules;
    try {
        for (const QString& text : texts) rules.append(ExcludeRule::fromJson(parseJson(text.toUtf8())));
        // Reached only once every text has decoded: with three texts and a bad second one, the
        // first rule is discarded with the local list and nothing is published.
        setState(rules);
    } catch (const std::exception& e) {
        dprint::appLog(QStringLiteral("error"),
                       QStringLiteral("loadFilters - the stored filters cannot be read: ") + QString::fromUtf8(e.what()));
    }
    co_return state();
}

QCoro::Task<void> FilterSettingsNotifier::saveFilters() {
    QStringList texts;
    for (const ExcludeRule& rule : state()) texts.append(QString::fromStdString(rule.toJson().dump()));
    if (store_) store_->setStringList(kPreferenceKey, texts);
    co_return;
}

void FilterSettingsNotifier::addFilter(ExcludeRule rule) {
    // Only type and text are compared: with a maxSize rule of 100 held, adding one of 200 under
    // the same text leaves 100 in place.
    for (const ExcludeRule& held : state())
        if (held.type == rule.type && held.rule == rule.rule) return;
    QList<ExcludeRule> next = state();
    next.append(std::move(rule));
    setState(std::move(next));
}

QCoro::Task<void> FilterSettingsNotifier::clearFilters() {
    setState({});
    if (store_) store_->remove(kPreferenceKey);
    co_return;
}

const Provider<FilterSettingsNotifier> filterSettingsProvider{
    "filterSettingsProvider", [](StateScope& scope) {
        return std::make_unique<FilterSettingsNotifier>(scope.read(sharedPreferencesProvider));
    }};
