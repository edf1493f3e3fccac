/*
 * Decodes the engine's providers with their options and adapts some options for the set-up
 * screens. The provider decoder first reads all options, then applies changes tied to one
 * provider, and last those tied to an option name in whichever provider it occurs. A changed
 * option is a copy put back in the same place, so the order of the list is kept.
 */
#include "model/provider_item.h"

#include "model/record_json.h"

using namespace record_json;

Example Example::fromJson(const Json& json) {
    requireObject(json, "Example");
    return Example{reqText(json, "Value"), reqText(json, "Help")};
}

// The editor is made from the member, not from the parameter that was moved away. This relies on
// the default text being declared before the editor, since members are initialized in declaration
// order.
Option::Option(QString name_, QString fieldName_, QString help_, std::optional<QString> groups_,
               std::optional<QString> provider_, QList<Example> examples_, bool required_, bool isPassword_,
               bool advanced_, QString defaultStr_, QString type_)
    : name(std::move(name_)),
      fieldName(std::move(fieldName_)),
      help(std::move(help_)),
      groups(std::move(groups_)),
      provider(std::move(provider_)),
      examples(std::move(examples_)),
      required(required_),
      isPassword(isPassword_),
      advanced(advanced_),
      defaultStr(std::move(defaultStr_)),
      type(std::move(type_)),
      valueEditor(makeEditableText(defaultStr)) {}

Option Option::fromJson(const Json& json) {
    requireObject(json, "Option");
    QList<Example> examples;
    // Absent or null examples give an empty list; any other value that is not a list throws.
    if (const Json* list = find(json, "Examples")) {
        if (!list->is_array()) typeError("Examples", "a list", list);
        for (const Json& e : *list) examples << Example::fromJson(e);
    }
    QString help = reqText(json, "Help");
    help.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return Option(reqText(json, "Name"), optText(json, "FieldName").value_or(QString()), help,
                  optText(json, "Groups"), optText(json, "Provider"), examples, reqFlag(json, "Required"),
                  reqFlag(json, "IsPassword"), reqFlag(json, "Advanced"),
                  optText(json, "DefaultStr").value_or(QString()), reqText(json, "Type"));
}

Option Option::copy(const Option& source) {
    Option r(source.name, source.fieldName, source.help, source.groups, source.provider, {}, source.required,
             source.isPassword, source.advanced, source.defaultStr, source.type);
    // The constructor was given no examples, so they are added here one by one.
    for (const Example& e : source.examples) r.examples << Example{e.value, e.help};
    // Not a constructor argument, so without this line the copy would count as not set.
    r.isSet = source.isSet;
    return r;
}

ProviderItem ProviderItem::fromJson(const Json& json) {
    requireObject(json, "ProviderItem");
    QList<Option> options;
    if (const Json* list = find(json, "Options")) {
        if (!list->is_array()) typeError("Options", "a list", list);
        for (const Json& o : *list) options << Option::fromJson(o);
    }
    const QString name = reqText(json, "Name");
    if (name == QLatin1String("s3")) {
        for (Option& o : options) {
            // Only the first option of this name is changed; the loop then stops.
            if (o.name != QLatin1String("provider")) continue;
            Option required = Option::copy(o);
            required.required = true;
            o = required;
            break;
        }
    } else if (name == QLatin1String("dropbox")) {
        // The three flags are required, password and advanced, so the added option is optional,
        // shown in plain text and advanced. It is appended before the loop below, which therefore
        // visits it too.
        options << Option(QStringLiteral("dropbox_business"), QStringLiteral("dropbox_business"),
                          QStringLiteral("Set to true if you are using Dropbox Business."), std::nullopt,
                          std::nullopt, {}, false, false, true, QStringLiteral("false"), QStringLiteral("bool"));
    }
    // Iterates by reference so that assigning the changed copy replaces the entry in the list.
    for (Option& o : options) {
        if (o.name == QLatin1String("client_id") || o.name == QLatin1String("client_secret")) {
            Option advanced = Option::copy(o);
            advanced.advanced = true;
            o = advanced;
        } else if (o.name == QLatin1String("no_check_bucket")) {
            // The copy's editor keeps the engine's default: the copy is made before the default changes.
            Option shown = Option::copy(o);
            // With an engine default of "false", the editor here still holds "false" while the
            // default text becomes "true". A later copy builds its editor from that default and so
            // starts with "true".
            shown.advanced = false;
            shown.defaultStr = QStringLiteral("true");
            shown.isSet = true;
            o = shown;
        }
    }
    ProviderItem r;
    r.name = name;
    r.description = reqText(json, "Description");
    r.prefix = optText(json, "Prefix").value_or(QString());
    r.options = options;
    return r;
}

ProviderItem ProviderItem::copy(const ProviderItem& source) {
    ProviderItem r;
    r.name = source.name;
    r.description = source.description;
    r.prefix = source.prefix;
    // Each option is copied through its own copy function, which gives it a new editor; appending
    // the source's options directly would skip that.
    for (const Option& o : source.options) r.options << Option::copy(o);
    return r;
}
