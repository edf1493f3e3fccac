#pragma once
// The engine's providers (backends) and their configuration options, as "config/providers" lists them. The
// remote set-up screens fill the value editors of a copy (ProviderItem::copy) and hand it to RemoteController.

#include <QList>
#include <QString>
#include <optional>

#include "base/json.h"
#include "model/editable_text.h"

struct Example {
    QString value;
    QString help;

    // Throws Json::type_error; "Value" and "Help" are required texts.
    static Example fromJson(const Json& json);
};

struct Option {
    QString name;
    QString fieldName;
    QString help;  // line feeds replaced by blanks
    std::optional<QString> groups;
    // The providers of a multi-provider backend for which the option applies: empty or none for all,
    // "a,b" for those, "!a,b" for all but those.
    std::optional<QString> provider;
    QList<Example> examples;
    bool required = false;
    bool isPassword = false;
    bool advanced = false;
    QString defaultStr;
    QString type;
    EditableTextRef valueEditor;  // the option's current value, made with the default text
    bool isSet = false;           // the user has set this option

    Option() : valueEditor(makeEditableText(QString())) {}
    Option(QString name, QString fieldName, QString help, std::optional<QString> groups,
           std::optional<QString> provider, QList<Example> examples, bool required, bool isPassword, bool advanced,
           QString defaultStr, QString type);

    // Throws Json::type_error: "Name", "Help", "Required", "IsPassword", "Advanced" and "Type" are required.
    static Option fromJson(const Json& json);
    // Every field; the copy's value editor starts from the default text, not from the source's current text.
    static Option copy(const Option& source);
};

struct ProviderItem {
    QString name;  // the remote type sent to the engine
    QString description;
    QString prefix;
    QList<Option> options;

    // Decodes one provider and adjusts the options of some providers (s3, dropbox, client ids and secrets,
    // no_check_bucket). Throws Json::type_error.
    static ProviderItem fromJson(const Json& json);
    static ProviderItem copy(const ProviderItem& source);
};
