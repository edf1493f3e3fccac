#pragma once
// The input row of one schedule field: "<label>:" in a fixed-width column, a narrow text field that takes
// digits, ",", "-" and "/" and keeps only lists whose numbers lie within min..max, and the hint
// "( min to max )".

#include <QString>

class QLineEdit;
class QWidget;

namespace schedule_util {

struct NumberInputOptions {
    bool readonly = false;
    bool showRange = true;
};

// Lays out `field` (the text controller, made and read by the caller) in a new row on `context` and installs
// the input filter on it; returns the row.
QWidget* buildNumberInputField(QWidget* context, const QString& label, QLineEdit* field, int min, int max,
                               NumberInputOptions options = {});

}  // namespace schedule_util
