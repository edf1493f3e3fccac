/*
 * Builds the labelled text rows of the settings pages and decides when their text reaches the
 * owner. Both rows lay out a line edit and give it to a DebouncedField, which is the one place
 * that calls the owner's callback: after a typing pause, on a flush, or at once for a picked path.
 * The location row also runs the platform's picker in a detached coroutine, with one flag shared
 * by all location rows to keep a second picker from opening.
 */
#include "view/settings/form_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "base/task.h"
#include "l10n/app_localizations.h"
#include "platform/file_picker.h"
#include "util/explorer_common.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/drawn_icon.h"
#include "view/components/font_util.h"
#include "view/folder_pickers/folder_tree.h"
#include "view/settings/settings_common.h"

namespace {
QLabel* rowTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("rowTitle"));
    label->setFont(font_util::textFont(10, QFont::Medium));
    return label;
}

QIcon folderIcon() {
    return QIcon(drawn_icon::paint(40, [](QPainter& p) {
        folder_tree::paintFolderIcon(p, QRectF(2, 2, 36, 36), QColor::fromRgba(explorer_common::kFolderIconColor));
    }));
}
}  // namespace

// ---- DebouncedField

DebouncedField::DebouncedField(QLineEdit* field, std::function<void(const QString&)> onChanged, QObject* parent)
    : QObject(parent), field_(field), onChanged_(std::move(onChanged)) {
    // Starting a running timer begins its pause anew, so a burst of typing is handed on once:
    // edits at 0, 200 and 400 ms lead to a single call at 900 ms with the text of that moment.
    timer_.setSingleShot(true);
    timer_.setInterval(kTypingPauseMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (onChanged_) onChanged_(field_->text());
    });
    // Only the user's edits start the pause; text the program sets is not handed back.
    connect(field_, &QLineEdit::textEdited, this, [this] { timer_.start(); });
}

void DebouncedField::flush() {
    if (!timer_.isActive()) return;
    // Stopped before the call, so the timeout cannot hand the same text on a second time.
    timer_.stop();
    if (onChanged_) onChanged_(field_->text());
}

void DebouncedField::setText(const QString& text) {
    timer_.stop();
    // Setting an equal text again would still move the cursor to the end and clear the undo
    // history, so it is skipped.
    if (field_->text() != text) field_->setText(text);
}

void DebouncedField::setAndHandOn(const QString& text) {
    // This also stops the timer; otherwise older typing could cause another call after this one.
    // The callback runs even when the field already shows the text.
    setText(text);
    if (onChanged_) onChanged_(text);
}

// ---- LocationRow

bool LocationMixin::pickerOpen = false;

LocationRow::LocationRow(const QString& title, const QString& subtitle, const QString& value,
                         std::optional<bool> pickerKind, bool enabled, std::function<void(const QString&)> onChanged,
                         QWidget* parent)
    : QWidget(parent), pickerKind_(pickerKind), enabled_(enabled) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    column->addWidget(rowTitle(title + QLatin1Char(':'), this));
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    field_ = new QLineEdit(value, this);
    field_->setObjectName(QStringLiteral("locationField"));
    line->addWidget(field_, 1);
    // This asks whether a kind was given at all, not which one: false, the file picker, gets a
    // button too.
    if (pickerKind_) {
        browse_ = new CustomIconButton(folderIcon(), {.onTap = [this] { browse(); }}, this);
        browse_->setObjectName(QStringLiteral("browseButton"));
        browse_->setToolTip(AppLocalizations::of(this).browse());
        line->addWidget(browse_);
    }
    column->addLayout(line);
    column->addWidget(SettingsCommon::caption(subtitle, this));
    debounce_ = new DebouncedField(field_, std::move(onChanged), this);
    // Comes last because it sets the state of the field and the button, which must both exist by
    // then.
    setRowEnabled(enabled);
}

// The field and the debouncer are children, deleted only after this body, so the waiting text can
// still be read. The owner's callback runs during destruction, so whatever it uses must outlive
// the row.
LocationRow::~LocationRow() { debounce_->flush(); }

QWidget* LocationRow::browseButton() const { return browse_; }

void LocationRow::setRowEnabled(bool enabled) {
    enabled_ = enabled;
    field_->setReadOnly(!enabled);
    field_->setEnabled(enabled);
    if (browse_) browse_->setDisabledState(!enabled);
}

void LocationRow::browse() {
    if (!enabled_ || !pickerKind_ || LocationMixin::pickerOpen) return;
    LocationMixin::pickerOpen = true;
    auto run = [](QPointer<LocationRow> self, bool folder) -> QCoro::Task<void> {
        std::optional<QString> chosen;
        if (folder) {
            chosen = co_await file_picker::pickFolder(self.data());
        } else {
            const std::optional<QStringList> files = co_await file_picker::pickFiles(self.data(), QString());
            // A cancelled picker leaves chosen empty, and of several files only the first counts.
            if (files && !files->isEmpty()) chosen = files->first();
        }
        // Cleared before the check of self: if the row has gone meanwhile, the other location rows
        // must still be able to open a picker.
        LocationMixin::pickerOpen = false;
        if (!self || !chosen) co_return;
        QString path = *chosen;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        self->debounce_->setAndHandOn(path);
    };
    task::startDetached(run(this, *pickerKind_), "location picker");
}

// The row is made without a parent, so it belongs to the caller until it is put into a layout or
// another widget.
LocationRow* LocationMixin::locationRow(const QString& title, const QString& subtitle, const QString& value,
                                        std::optional<bool> pickerKind, bool enabled,
                                        std::function<void(const QString&)> onChanged) {
    return new LocationRow(title, subtitle, value, pickerKind, enabled, std::move(onChanged));
}

// ---- TextInputRow

TextInputRow::TextInputRow(const QString& title, const QString& subtitle, const QString& value, bool obscured,
                           std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    column->addWidget(rowTitle(title, this));
    field_ = new QLineEdit(value, this);
    field_->setObjectName(QStringLiteral("textField"));
    if (obscured) field_->setEchoMode(QLineEdit::Password);
    column->addWidget(field_);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("rowMessage"));
    message_->setWordWrap(true);
    message_->hide();
    column->addWidget(message_);
    column->addWidget(SettingsCommon::caption(subtitle, this));
    debounce_ = new DebouncedField(field_, std::move(onChanged), this);
}

TextInputRow::~TextInputRow() { debounce_->flush(); }

void TextInputRow::setMessage(const QString& message) {
    // The error colour is taken from the current theme on each call; a message already on show
    // keeps its colour until the next call.
    QPalette p = message_->palette();
    p.setColor(QPalette::WindowText, app_theme::current().colors.error);
    message_->setPalette(p);
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
}

QString TextInputRow::message() const { return message_->text(); }

TextInputRow* TextInputMixin::textInputRow(const QString& title, const QString& subtitle, const QString& value,
                                           bool obscured, std::function<void(const QString&)> onChanged) {
    return new TextInputRow(title, subtitle, value, obscured, std::move(onChanged));
}
