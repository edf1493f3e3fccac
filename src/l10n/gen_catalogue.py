#!/usr/bin/env python3
"""Generates the C++ message catalogue from the per-language data files.

Data files (app_<locale>.json, one per language, UTF-8):

    {
      "@@locale": "en",
      "cancel": "Cancel",
      "jobStartedMessage": "Job {title} started.",
      "@jobStartedMessage": {"arguments": {"title": "text"}},
      "nFiles": {"zero": "No files", "one": "1 file", "other": "{count} files"},
      "@nFiles": {"arguments": {"count": "int"}}
    }

- A key maps to its text (a JSON string: "\\n" is a line break, every other character is kept as written)
  or, for a plural message, to its three forms "zero", "one" and "other".
- The English file is the template: it defines the key set, and "@<key>" gives a parameterised message's
  arguments in call order with their types: "int" (written as plain decimal digits), "text" (inserted
  unchanged) or "status" (an OperationStatus, written as "OperationStatus.<name>"). In a message, {name}
  marks where an argument goes; a language may leave an argument out. Plain texts are taken literally.
- A count that stands before a word whose form follows it is written {name|one form|other form}: the
  one form for a count of 1 (and 0 in French), the other form for every other count; "#" in a form stands
  for the count. Only an "int" argument may be written so, and only plain text and "#" are in its forms.
- Every other language gives every key of the template with the same kind, and each form of a translation
  holds every placeholder of the same form of the English text; "@<key>": {"leavesOut": ["name"]} in a
  language's file declares an argument that its form does not show. A language with a country (zh_TW)
  derives from the class of its language (zh) and lists under "@@inherited" the keys whose text it keeps
  from there; every other key it gives itself.
- Every language of --languages has a data file. A missing key, a missing placeholder or any other fault is
  an error that names the file, the language and the key, and fails the build.

Output (into --out): app_localizations_keys.inc (the abstract members, included in the body of class
AppLocalizations), and app_localizations_<locale>.h/.cpp with class AppLocalizations<Locale> for every
language of --languages. Files whose content is unchanged are not rewritten.
"""

import argparse
import json
import os
import re
import sys

CPP_RESERVED = set(
    """alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t
    class compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield
    decltype default delete do double dynamic_cast else enum explicit export extern false float for friend
    goto if inline int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private
    protected public register reinterpret_cast requires return short signed sizeof static static_assert
    static_cast struct switch template this thread_local throw true try typedef typeid typename union
    unsigned using virtual void volatile wchar_t while xor xor_eq
    signals slots emit foreach forever errno assert""".split())
# Members of AppLocalizations that are not keys.
BASE_MEMBERS = {"localeName", "of", "delegate", "supportedLocales", "plainTexts", "messageKeys", "textOf",
                "pluralCategory", "PluralCategory", "PlainText",
                "takesOneForm"}
ARG_TYPES = {"int": "qint64", "text": "const QString&", "status": "OperationStatus"}
PLURAL_FORMS = ("zero", "one", "other")
KEY_RE = re.compile(r"[a-z][A-Za-z0-9]*\Z")
# {name}, or {name|one form|other form} for a count followed by its word.
PLACEHOLDER_RE = re.compile(r"\{([A-Za-z_][A-Za-z0-9_]*)(?:\|([^{}|]*)\|([^{}|]*))?\}")


class DataError(Exception):
    pass


def member_name(key):
    return key + "_" if key in CPP_RESERVED else key


def class_name(locale):
    return "AppLocalizations" + "".join(part[:1].upper() + part[1:].lower() for part in locale.split("_"))


def cpp_literal(text):
    out = []
    for ch in text:
        code = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif code < 0x20 or code == 0x7F:
            out.append("\\%03o" % code)
        elif code < 0x7F:
            out.append(ch)
        elif code <= 0xFFFF:
            out.append("\\u%04X" % code)
        else:
            out.append("\\U%08X" % code)
    return 'QStringLiteral("' + "".join(out) + '")'


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f, object_pairs_hook=unique_keys)
    except (OSError, ValueError) as e:
        raise DataError(f"{path}: {e}")
    if not isinstance(data, dict):
        raise DataError(f"{path}: the top level is not an object")
    return data


def unique_keys(items):
    obj = {}
    for key, value in items:
        if key in obj:
            raise ValueError(f"key {key!r} appears twice")
        obj[key] = value
    return obj


class Message:
    """One key of the template: its arguments (empty for a plain text) and whether it is plural."""

    def __init__(self, key, args, plural):
        self.key, self.args, self.plural = key, args, plural

    @property
    def parameterised(self):
        return bool(self.args)


def read_template(path):
    data = load(path)
    if data.get("@@locale") != "en":
        raise DataError(f'{path}: "@@locale" is not "en"')
    messages = {}
    for key, value in data.items():
        if key.startswith("@"):
            continue
        if not KEY_RE.match(key):
            raise DataError(f"{path}: key {key!r} is not in lower camel case")
        if key in BASE_MEMBERS:
            raise DataError(f"{path}: key {key!r} is a member name of AppLocalizations")
        meta = data.get("@" + key, {})
        args_obj = meta.get("arguments", {}) if isinstance(meta, dict) else None
        if not isinstance(args_obj, dict):
            raise DataError(f'{path}: "@{key}" needs an object "arguments"')
        args = []
        for name, kind in args_obj.items():
            if kind not in ARG_TYPES:
                raise DataError(f"{path}: {key}: argument {name!r} has unknown type {kind!r}")
            if name in CPP_RESERVED:
                raise DataError(f"{path}: {key}: argument name {name!r} is reserved")
            args.append((name, kind))
        plural = not isinstance(value, str)
        if plural and (len(args) < 1 or args[0][1] != "int"):
            raise DataError(f"{path}: {key}: a plural message takes its count, an int, first")
        messages[key] = Message(key, args, plural)
    for key in data:
        if key.startswith("@") and key != "@@locale" and key[1:] not in messages:
            raise DataError(f"{path}: {key!r} describes no key")
    texts = {key: data[key] for key in messages}
    return messages, texts


def parse_form(where, form, message):
    """A message form as a list of ("text", piece) and ("arg", name)."""
    kinds = dict(message.args)
    pieces, pos = [], 0
    for m in PLACEHOLDER_RE.finditer(form):
        if m.group(1) not in kinds:
            raise DataError(f"{where}: {message.key}: {{{m.group(1)}}} is not an argument")
        if m.start() > pos:
            pieces.append(("text", form[pos:m.start()]))
        if m.group(2) is None:
            pieces.append(("arg", m.group(1)))
        elif kinds[m.group(1)] != "int":
            raise DataError(f"{where}: {message.key}: {{{m.group(1)}|...}} needs an int argument")
        else:
            pieces.append(("count", (m.group(1), m.group(2), m.group(3))))
        pos = m.end()
    if pos < len(form):
        pieces.append(("text", form[pos:]))
    for kind, piece in pieces:
        if kind == "text" and ("{" in piece or "}" in piece):
            raise DataError(f"{where}: {message.key}: stray brace in {form!r}")
    return pieces


def forms_of(message, value):
    """The forms of a text by plural category ("" for a message that is not plural)."""
    return {f: value[f] for f in PLURAL_FORMS} if message.plural else {"": value}


def placeholders(form):
    return {m.group(1) for m in PLACEHOLDER_RE.finditer(form)}


def check_texts(where, messages, texts):
    for key, value in texts.items():
        if key not in messages:
            raise DataError(f"{where}: {key!r} is not a key of app_en.json")
        message = messages[key]
        if message.plural and (not isinstance(value, dict) or set(value) != set(PLURAL_FORMS)):
            raise DataError(f"{where}: {key}: a plural message needs exactly the forms zero, one, other")
        if not message.plural and not isinstance(value, str):
            raise DataError(f"{where}: {key}: the text is not a string")
        values = forms_of(message, value).values()
        if not all(isinstance(v, str) for v in values):
            raise DataError(f"{where}: {key}: the text is not a string")
        if any(not v for v in values):
            raise DataError(f"{where}: {key}: the text is empty")
        if message.parameterised:
            for v in values:
                parse_form(where, v, message)


def check_placeholders(where, messages, english, texts, left_out):
    """Every placeholder of an English form is in the same form of the translation, but for the arguments
    that the language declares it leaves out."""
    for key, value in texts.items():
        message = messages[key]
        if not message.parameterised:
            continue
        own = forms_of(message, value)
        for form, english_form in forms_of(message, english[key]).items():
            lacking = sorted(placeholders(english_form) - placeholders(own[form]) - left_out.get(key, set()))
            if lacking:
                which = f" (form {form})" if form else ""
                names = ", ".join("{" + name + "}" for name in lacking)
                raise DataError(f"{where}: {key}{which}: the translation lacks {names} of the English text")


def read_language(path, locale, messages, english, parent):
    """The texts of one language. A language with a country (zh_TW) names the keys that keep the text of its
    parent language under "@@inherited"; every other key of the template is given, in every language."""
    data = load(path)
    where = f"{os.path.basename(path)} (language {locale})"
    if data.get("@@locale") != locale:
        raise DataError(f'{where}: "@@locale" is not "{locale}"')
    inherited = data.get("@@inherited", [])
    if not isinstance(inherited, list) or not all(isinstance(k, str) for k in inherited):
        raise DataError(f'{where}: "@@inherited" is a list of keys')
    if inherited and not parent:
        raise DataError(f'{where}: "@@inherited" needs a language with a country, as zh_TW')
    texts, left_out = {}, {}
    for key, value in data.items():
        if key in ("@@locale", "@@inherited"):
            continue
        if key.startswith("@"):
            # "@<key>": {"leavesOut": [argument, ...]}: arguments that this language's form does not show.
            target = key[1:]
            names = value.get("leavesOut") if isinstance(value, dict) and set(value) == {"leavesOut"} else None
            if target not in messages or not messages[target].parameterised or not isinstance(names, list):
                raise DataError(f'{where}: {key!r} must be {{"leavesOut": [...]}} for a message with arguments')
            arguments = {name for name, _ in messages[target].args}
            if not set(names) <= arguments:
                raise DataError(f"{where}: {key}: leavesOut names no argument of {target}")
            left_out[target] = set(names)
            continue
        texts[key] = value
    check_texts(where, messages, texts)
    for key in inherited:
        if key not in messages:
            raise DataError(f'{where}: "@@inherited" names {key!r}, which is not a key of app_en.json')
        if key in texts:
            raise DataError(f'{where}: {key} is both given and inherited')
    missing = [key for key in messages if key not in texts and key not in inherited]
    if missing:
        raise DataError(f"{where}: missing keys: {', '.join(missing)}")
    for key, names in left_out.items():
        if key in texts:
            shown = set().union(*(placeholders(f) for f in forms_of(messages[key], texts[key]).values()))
            if names & shown:
                raise DataError(f"{where}: {key}: leavesOut names an argument that the text shows")
    check_placeholders(where, messages, english, texts, left_out)
    return texts


def signature(message, definition):
    params = []
    used = set()
    if definition is not None:
        forms = definition if isinstance(definition, dict) else {"": definition}
        for form in forms.values():
            used |= {m.group(1) for m in PLACEHOLDER_RE.finditer(form)}
        if message.plural:
            used.add(message.args[0][0])
    for name, kind in message.args:
        shown = definition is None or name in used
        params.append(f"{ARG_TYPES[kind]} {name}" if shown else f"{ARG_TYPES[kind]} /*{name}*/")
    return f"QString {member_name(message.key)}({', '.join(params)}) const"


def count_form_expression(name, form):
    """A form of {name|one|other}: its text with the count where "#" stands."""
    parts = []
    for i, piece in enumerate(form.split("#")):
        if i:
            parts.append(f"textOf({name})")
        if piece:
            parts.append(cpp_literal(piece))
    return "QString(" + (" + ".join(parts) if parts else "") + ")"


def form_expression(form, message):
    parts = []
    for kind, piece in parse_form("", form, message):
        if kind == "text":
            parts.append(cpp_literal(piece))
        elif kind == "arg":
            parts.append(f"textOf({piece})")
        else:
            name, one, other = piece
            parts.append(f"(takesOneForm({name}) ? {count_form_expression(name, one)} : "
                         f"{count_form_expression(name, other)})")
    if not parts:
        return "QString()"
    return " + ".join(parts)


def definition_body(message, value):
    if not message.parameterised:
        return f"    return {cpp_literal(value)};\n"
    if not message.plural:
        return f"    return {form_expression(value, message)};\n"
    count = message.args[0][0]
    return (f"    switch (pluralCategory({count})) {{\n"
            f"        case PluralCategory::zero: return {form_expression(value['zero'], message)};\n"
            f"        case PluralCategory::one: return {form_expression(value['one'], message)};\n"
            f"        case PluralCategory::other: break;\n"
            f"    }}\n"
            f"    return {form_expression(value['other'], message)};\n")


def generate_keys_inc(messages):
    lines = ["// Generated by src/l10n/gen_catalogue.py from app_en.json: do not edit.", ""]
    plain = [m for m in messages.values() if not m.parameterised]
    with_args = [m for m in messages.values() if m.parameterised]
    lines.append(f"// {len(messages)} keys: {len(plain)} plain texts and {len(with_args)} messages.")
    for message in messages.values():
        lines.append(f"virtual {signature(message, None)} = 0;")
    lines.append("")
    lines.append("// Every plain text's key and member, and the keys of the messages, in key order.")
    lines.append("struct PlainText {")
    lines.append("    const char* key;")
    lines.append("    QString (AppLocalizations::*text)() const;")
    lines.append("};")
    lines.append("static std::span<const PlainText> plainTexts();")
    lines.append("static std::span<const char* const> messageKeys();")
    return "\n".join(lines) + "\n"


def generate_keys_cpp(messages):
    lines = ["// Generated by src/l10n/gen_catalogue.py from app_en.json: do not edit.",
             '#include "l10n/app_localizations.h"', "",
             "namespace {",
             "const AppLocalizations::PlainText kPlainTexts[] = {"]
    for m in messages.values():
        if not m.parameterised:
            lines.append(f'    {{"{m.key}", &AppLocalizations::{member_name(m.key)}}},')
    lines.append("};")
    lines.append("const char* const kMessageKeys[] = {")
    for m in messages.values():
        if m.parameterised:
            lines.append(f'    "{m.key}",')
    lines.append("};")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("std::span<const AppLocalizations::PlainText> AppLocalizations::plainTexts() { return kPlainTexts; }")
    lines.append("std::span<const char* const> AppLocalizations::messageKeys() { return kMessageKeys; }")
    return "\n".join(lines) + "\n"


def generate_language(locale, parent, messages, texts, source_note):
    cls = class_name(locale)
    base = class_name(parent) if parent else "AppLocalizations"
    own_include = f"l10n/app_localizations_{locale.lower()}.h"
    base_include = f"l10n/app_localizations_{parent.lower()}.h" if parent else "l10n/app_localizations.h"
    keys = [key for key in messages if key in texts]
    header = [f"#pragma once",
              f"// Generated by src/l10n/gen_catalogue.py ({source_note}): do not edit.",
              "", f'#include "{base_include}"', "",
              f"class {cls} : public {base} {{", "public:",
              f"    {cls}();", ""]
    if not parent:
        header[-1:] = ["protected:", f"    explicit {cls}(QString localeName);", "", "public:"]
    for key in keys:
        header.append(f"    {signature(messages[key], texts[key])} override;")
    header.append("};")
    source = [f"// Generated by src/l10n/gen_catalogue.py ({source_note}): do not edit.",
              f'#include "{own_include}"', ""]
    if parent:
        source.append(f'{cls}::{cls}() : {base}(QStringLiteral("{locale}")) {{}}')
    else:
        source.append(f'{cls}::{cls}() : {cls}(QStringLiteral("{locale}")) {{}}')
        source.append(f"{cls}::{cls}(QString localeName) : {base}(std::move(localeName)) {{}}")
    for key in keys:
        message = messages[key]
        sig = signature(message, texts[key]).replace(f"QString {member_name(key)}(",
                                                      f"QString {cls}::{member_name(key)}(", 1)
        source.append("")
        source.append(sig + " {")
        source.append(definition_body(message, texts[key]).rstrip("\n"))
        source.append("}")
    return "\n".join(header) + "\n", "\n".join(source) + "\n"


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(content)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", required=True, help="folder for the generated sources")
    parser.add_argument("--languages", required=True, nargs="+", help="locales, as de en zh zh_TW")
    parser.add_argument("--data", required=True, nargs="+", help="the data files app_<locale>.json; app_en.json is required")
    options = parser.parse_args()

    by_locale = {}
    for path in options.data:
        m = re.fullmatch(r"app_([A-Za-z]+(?:_[A-Za-z]+)?)\.json", os.path.basename(path))
        if not m:
            raise DataError(f"{path}: a data file is named app_<locale>.json")
        by_locale[m.group(1)] = path
    if "en" not in by_locale:
        raise DataError("app_en.json is missing")
    unknown = sorted(set(by_locale) - set(options.languages))
    if unknown:
        raise DataError(f"data files for languages that are not built: {', '.join(unknown)}")

    messages, english = read_template(by_locale["en"])
    check_texts(f"{os.path.basename(by_locale['en'])} (language en)", messages, english)

    os.makedirs(options.out, exist_ok=True)
    write_if_changed(os.path.join(options.out, "app_localizations_keys.inc"), generate_keys_inc(messages))
    write_if_changed(os.path.join(options.out, "app_localizations_keys.cpp"), generate_keys_cpp(messages))
    for locale in options.languages:
        parent = locale.split("_")[0] if "_" in locale else None
        if parent and parent not in options.languages:
            raise DataError(f"{locale} needs the language {parent}")
        if locale == "en":
            texts, note = english, "app_en.json"
        elif locale in by_locale:
            texts = read_language(by_locale[locale], locale, messages, english, parent)
            note = os.path.basename(by_locale[locale])
        else:
            raise DataError(f"language {locale}: there is no app_{locale}.json")
        header, source = generate_language(locale, parent, messages, texts, note)
        stem = os.path.join(options.out, f"app_localizations_{locale.lower()}")
        write_if_changed(stem + ".h", header)
        write_if_changed(stem + ".cpp", source)


if __name__ == "__main__":
    try:
        main()
    except DataError as e:
        print(f"gen_catalogue: {e}", file=sys.stderr)
        sys.exit(1)
