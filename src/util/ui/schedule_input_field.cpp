#include "util/ui/schedule_input_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QValidator>

#include "l10n/app_localizations.h"
#include "util/schedule_util.h"

namespace schedule_util {
namespace {
// Refuses an edit that the range filter would undo, so the field keeps its previous text. (The field's own
// text already holds the edit while it is validated: the decision rests on the new text alone.)
class RangeValidator : public QValidator {
public:
    RangeValidator(QLineEdit* field, int min, int max) : QValidator(field), filter_(min, max) {}
    State validate(QString& input, int&) const override { return filter_.accepts(input) ? Acceptable : Invalid; }

private:
    CustomRangeFormatter filter_;
};
}  // namespace

QWidget* buildNumberInputField(QWidget* context, const QString& label, QLineEdit* field, int min, int max,
                               NumberInputOptions options) {
    auto* row = new QWidget(context);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* name = new QLabel(label + QLatin1Char(':'), row);
    name->setFixedWidth(110);
    layout->addWidget(name);
    field->setParent(row);
    field->setFixedWidth(120);
    field->setReadOnly(options.readonly);
    QFont small = field->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    field->setFont(small);
    field->setValidator(new RangeValidator(field, min, max));
    layout->addWidget(field);
    if (options.showRange) {
        auto* hint = new QLabel(AppLocalizations::of(context).schedulingRange(min, max), row);
        hint->setFont(small);
        hint->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(hint);
    }
    layout->addStretch(1);
    return row;
}

}  // namespace schedule_util
