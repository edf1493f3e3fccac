#include "util/ui/schedule_input_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QValidator>

#include "util/schedule_util.h"

namespace schedule_util {
namespace {
// Refuses an edit that the range filter would undo; the field's current text is the value before the edit.
class RangeValidator : public QValidator {
public:
    RangeValidator(QLineEdit* field, int min, int max) : QValidator(field), field_(field), filter_(min, max) {}
    State validate(QString& input, int&) const override {
        static const QRegularExpression allowed(QStringLiteral("^[0-9,\\-/]*$"));
        if (!allowed.match(input).hasMatch()) return Invalid;
        return filter_.formatEditUpdate(field_->text(), input) == input ? Acceptable : Invalid;
    }

private:
    QLineEdit* field_;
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
        auto* hint = new QLabel(QStringLiteral("( %1 to %2 )").arg(min).arg(max), row);
        hint->setFont(small);
        hint->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(hint);
    }
    layout->addStretch(1);
    return row;
}

}  // namespace schedule_util
