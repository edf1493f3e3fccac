/*
 * Binds the texts of controls to the catalogue through LocalizationScope. The setters differ in
 * the member function they hand to one template, which registers a routine that builds the text
 * and sets it. Header sections are refitted through the same scope.
 */
#include "view/components/l10n_text.h"

#include <QAbstractButton>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <algorithm>

#include "l10n/localization_scope.h"

namespace l10n_text {
namespace {
// The routine holds `target` as a raw pointer, so it must not run once the target is gone; that is
// why the target is also what the scope follows.
template <class Target>
void follow(Target* target, void (Target::*set)(const QString&), Text text) {
    LocalizationScope::follow(target, [target, set, text = std::move(text)](const AppLocalizations& l) {
        (target->*set)(text(l));
    });
}
}  // namespace

void setText(QLabel* label, Text text) { follow(label, &QLabel::setText, std::move(text)); }
void setText(QAbstractButton* button, Text text) { follow(button, &QAbstractButton::setText, std::move(text)); }
void setText(QAction* action, Text text) { follow(action, &QAction::setText, std::move(text)); }
void setTitle(QMenu* menu, Text text) { follow(menu, &QMenu::setTitle, std::move(text)); }
void setToolTip(QWidget* widget, Text text) { follow(widget, &QWidget::setToolTip, std::move(text)); }
void setWindowTitle(QWidget* window, Text text) { follow(window, &QWidget::setWindowTitle, std::move(text)); }
void setPlaceholderText(QLineEdit* field, Text text) {
    follow(field, &QLineEdit::setPlaceholderText, std::move(text));
}

void fitHeader(QHeaderView* header, QList<int> widths) {
    // Widths not given are fixed at today's sizes, so a longer language does not raise them for
    // good: sections of 80 and 120 with `widths` {100} give {100, 120}.
    for (int c = int(widths.size()); c < header->count(); ++c) widths.append(header->sectionSize(c));
    LocalizationScope::follow(header, [header, widths](const AppLocalizations&) {
        QAbstractItemModel* model = header->model();
        if (!model) return;
        const int n = header->count();
        if (n > 0) emit model->headerDataChanged(header->orientation(), 0, n - 1);
        for (int c = 0; c < n; ++c) {
            if (header->sectionResizeMode(c) == QHeaderView::Stretch) continue;
            const int base = c < widths.size() ? widths[c] : header->sectionSize(c);
            header->resizeSection(c, std::max(base, header->sectionSizeHint(c)));
        }
    });
}

QLabel* label(Text text, QWidget* parent) {
    auto* l = new QLabel(parent);
    setText(l, std::move(text));
    return l;
}
}  // namespace l10n_text
