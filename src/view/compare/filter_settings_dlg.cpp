/*
 * Edits the stored exclude rules of the comparison through a copy held in the dialog. After the
 * constructor returns, a queued step loads the rules, and `initializeFromRules` turns them into
 * `filterTreeNodes` and the size fields. From then on `filterTreeNodes` is the state and the tree
 * widget a picture of it: a tick, an added pattern or a removed one changes the nodes first, and
 * `rebuildTree` then draws them again. OK turns nodes and fields back into rules with
 * `buildExcludeRules` and hands them to the shared `FilterSettingsNotifier`. Reset to Default
 * empties that notifier at once, so `reject` has to undo it.
 */
#include "view/compare/filter_settings_dlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <limits>

#include "base/task.h"
#include "controller/usage_data_collector.h"
#include "l10n/app_localizations.h"
#include "util/ui/dlg_util.h"
#include "view/compare/compare_marks.h"
#include "view/components/dialog_frame.h"

namespace {
// Stored as a QPoint, x the root and y the child: QPoint(2, -1) is the third category itself,
// QPoint(2, 0) its first pattern. The indexes hold until `filterTreeNodes` changes, so each
// removal or insertion needs a `rebuildTree` before the next click is handled.
constexpr int kPathRole = Qt::UserRole + 1;  // root index, child index (-1 for a root)
}

// Returns while the dialog is still open, since `present` runs detached. The dialog is deleted
// once closed, so a caller must not keep the plain pointer beyond that.
FilterSettingsDialog* FilterSettingsDialog::show(QWidget* context, StateScope* scope) {
    task::startDetached(UsageDataCollector::instance().logEvent(QStringLiteral("show_filter_setting_dlg")),
                        "a usage event");
    auto* dialog = new FilterSettingsDialog(context ? context->window() : nullptr, scope);
    task::startDetached(dlg_util::present(dialog, context, true), "the filter dialog");
    return dialog;
}

FilterSettingsDialog::FilterSettingsDialog(QWidget* parent, StateScope* scope) : QDialog(parent), scope_(scope) {
    setObjectName(QStringLiteral("FilterSettingsDialog"));
    // It draws its own title row and close button: no second frame from the window manager.
    dialog_frame::makeFrameless(this);
    const AppLocalizations& l = AppLocalizations::of(this);
    setWindowTitle(l.filter());
    resize(560, 620);
    auto* col = new QVBoxLayout(this);
    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(l.filter());
    QFont f = title->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    title->setFont(f);
    auto* close = new QToolButton;
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [this] { pressCancel(); });
    titleRow->addWidget(title);
    titleRow->addStretch();
    titleRow->addWidget(close);
    col->addLayout(titleRow);

    auto* sizeRow = new QHBoxLayout;
    maxSizeBox_ = new QCheckBox;
    maxSizeBox_->setObjectName(QStringLiteral("maxSizeEnabled"));
    // Keeps the public flag in step with the box. Code that sets the flag directly must also set
    // the box, as the end of `initializeFromRules` does.
    connect(maxSizeBox_, &QCheckBox::toggled, this, [this](bool on) { maxSizeEnabled = on; });
    maxSize_ = new QLineEdit;
    maxSize_->setObjectName(QStringLiteral("maxSize"));
    maxSize_->setMaxLength(80);
    maxSize_->setFixedWidth(90);
    // With typing limited to digits, a non-empty text can fail to convert in `buildExcludeRules`
    // only because it is too large; the 80 characters allowed leave room for that.
    maxSize_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), maxSize_));
    sizeRow->addWidget(maxSizeBox_);
    sizeRow->addWidget(new QLabel(l.dontCompareFilesOver() + QStringLiteral(" :")));
    sizeRow->addWidget(maxSize_);
    sizeRow->addWidget(new QLabel(QStringLiteral("MB")));
    sizeRow->addStretch();
    col->addLayout(sizeRow);
    col->addWidget(new QLabel(l.specifyWhichFilesOrFileTypesToExclude()));

    tree_ = new QTreeWidget;
    tree_->setObjectName(QStringLiteral("filterTree"));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(2);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    tree_->header()->resizeSection(1, 28);
    // Fires for changes made by code as well as by the user, hence the `filling_` guard in
    // `onItemChanged`.
    connect(tree_, &QTreeWidget::itemChanged, this, &FilterSettingsDialog::onItemChanged);
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        // Column 1 has text only for the user's own patterns, so clicks on default patterns and
        // categories end here.
        if (column != 1 || item->text(1).isEmpty()) return;
        const QPoint at = item->data(0, kPathRole).toPoint();
        if (at.y() < 0) return;
        filterTreeNodes[at.x()].children.removeAt(at.y());
        // The patterns after the removed one move up by one: what was QPoint(r, 2) becomes
        // QPoint(r, 1). The redraw gives the items their new positions.
        rebuildTree();
    });
    col->addWidget(tree_, 1);

    auto* addRow = new QHBoxLayout;
    addField_ = new QLineEdit;
    addField_->setObjectName(QStringLiteral("addPattern"));
    addField_->setPlaceholderText(l.fileNameOrFileExtension());
    addField_->setToolTip(l.fileNameOrFileExtensionTooltip());
    auto* add = new QPushButton(l.add());
    add->setObjectName(QStringLiteral("addButton"));
    connect(add, &QPushButton::clicked, this, [this] { addPattern(addField_->text()); });
    addRow->addWidget(addField_, 1);
    addRow->addWidget(add);
    col->addLayout(addRow);

    auto* resetRow = new QHBoxLayout;
    auto* reset = new QPushButton(compare_marks::icon(compare_marks::Mark::refresh, 16), l.resetToDefault());
    reset->setObjectName(QStringLiteral("resetToDefault"));
    reset->setFlat(true);
    connect(reset, &QPushButton::clicked, this, [this] {
        const AppLocalizations& l = AppLocalizations::of(this);
        QPointer<FilterSettingsDialog> self(this);
        auto ask = dlg_util::showChoiceDialog(l.resetFilters(), l.resetFiltersMsg(),
                                              {ButtonAction{l.cancel(), [] { dlg_util::popDialog(false); }},
                                               ButtonAction{l.ok(), [] { dlg_util::popDialog(true); }}});
        // The coroutine takes what it needs as parameters, which are kept in its frame. Captures
        // would belong to the lambda object, which is gone before the user answers. The QPointer
        // tells whether the dialog still exists by then.
        auto then = [](QPointer<FilterSettingsDialog> dialog, QCoro::Task<bool> answer) -> QCoro::Task<void> {
            const bool yes = co_await std::move(answer);
            if (dialog && yes) dialog->resetToDefault();
        };
        task::startDetached(then(self, std::move(ask)), "the reset question");
    });
    resetRow->addStretch();
    resetRow->addWidget(reset);
    col->addLayout(resetRow);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(l.cancel());
    cancel->setObjectName(QStringLiteral("filterCancel"));
    auto* ok = new QPushButton(l.ok());
    ok->setObjectName(QStringLiteral("filterOk"));
    connect(cancel, &QPushButton::clicked, this, [this] { pressCancel(); });
    connect(ok, &QPushButton::clicked, this, [this] { pressOk(); });
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    col->addLayout(buttons);

    // Until the rules are loaded there are no nodes to tick. `isLoaded` stays false for the same
    // time, which keeps OK from replacing the stored rules with an empty set.
    tree_->setEnabled(false);
    QPointer<FilterSettingsDialog> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        FilterSettingsNotifier* holder = self->scope_ ? self->scope_->read(filterSettingsProvider) : nullptr;
        if (!holder) return;
        auto load = [](QPointer<FilterSettingsDialog> dialog, FilterSettingsNotifier* h) -> QCoro::Task<void> {
            const QList<ExcludeRule> rules = co_await h->loadFilters();
            // The dialog may have been closed and deleted while the load was suspended.
            if (!dialog) co_return;
            // Kept untouched from here on as the rules that `reject` puts back after a reset.
            dialog->storedAtOpen_ = rules;
            dialog->initializeFromRules(rules);
            dialog->isLoaded = true;
            dialog->tree_->setEnabled(true);
        };
        task::startDetached(load(self, holder), "loading the comparison filters");
    });
}

QList<ExcludeRule> FilterSettingsDialog::extractCheckedFilters(const QList<FilterTreeNode>& nodes) {
    QList<ExcludeRule> out;
    for (const FilterTreeNode& node : nodes) {
        // An unchecked node does not stop the descent: an unchecked category with two checked
        // patterns gives two rules, and a checked one gives a rule for its own name as well.
        if (node.isChecked) out.append(ExcludeRule{ExcludeRuleType::existRule, node.name, false, 0});
        out.append(extractCheckedFilters(node.children));
    }
    return out;
}

// Replaces all nodes, but changes the size fields only if a size rule is found, so a caller
// wanting them empty must clear them first. The default categories come from `defaultFilters()`,
// and an existRule merely ticks the pattern of the same name; one that matches no default pattern
// gets no node.
void FilterSettingsDialog::initializeFromRules(const QList<ExcludeRule>& rules) {
    for (const ExcludeRule& rule : rules)
        if (rule.type == ExcludeRuleType::maxSize) {
            // A size of -1 leaves both size fields as they are. The first size rule ends the
            // search either way.
            if (rule.size != -1) {
                maxSizeEnabled = rule.isChecked;
                maxSize_->setText(QString::number(rule.size));
            }
            break;
        }
    QSet<QString> exist;
    for (const ExcludeRule& rule : rules)
        if (rule.type == ExcludeRuleType::existRule) exist.insert(rule.rule);
    filterTreeNodes.clear();
    for (const FilterTreeNode& category : defaultFilters()) {
        FilterTreeNode node{category.name, false, false, false, {}};
        for (const FilterTreeNode& pattern : category.children)
            node.children.append(FilterTreeNode{pattern.name, exist.contains(pattern.name), false, false, {}});
        filterTreeNodes.append(node);
    }
    // "Others" must stay the last root: `buildExcludeRules` takes the custom patterns from the
    // last node, and `addPattern` expands the last item.
    FilterTreeNode othersNode{filter_tree::kOthers, false, false, false, {}};
    for (const ExcludeRule& rule : rules) {
        if (rule.type != ExcludeRuleType::customRule) continue;
        bool known = false;
        for (FilterTreeNode& child : othersNode.children)
            if (child.name == rule.rule) {
                // Repeated custom patterns become one node, checked if any of them was: "*.bak"
                // unchecked followed by "*.bak" checked gives a single checked "*.bak".
                child.isChecked = child.isChecked || rule.isChecked;
                known = true;
            }
        if (!known) othersNode.children.append(FilterTreeNode{rule.rule, rule.isChecked, true, false, {}});
    }
    filterTreeNodes.append(othersNode);
    // The categories were built unchecked; their own state is derived from their patterns, so this
    // must follow the filling and precede the drawing.
    filter_tree::updateIndeterminateState(filterTreeNodes);
    maxSizeBox_->setChecked(maxSizeEnabled);
    rebuildTree();
}

void FilterSettingsDialog::rebuildTree() {
    // Setting texts, icons and check states below emits `itemChanged`. Without this flag each of
    // them would be taken for a user's click and toggle a node.
    filling_ = true;
    // Clearing the tree loses which categories were open, so their names are noted first and
    // matched again after each is refilled.
    QSet<QString> expanded;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        if (tree_->topLevelItem(i)->isExpanded()) expanded.insert(tree_->topLevelItem(i)->text(0));
    tree_->clear();
    auto state = [](const FilterTreeNode& n) {
        return n.isPartial ? Qt::PartiallyChecked : (n.isChecked ? Qt::Checked : Qt::Unchecked);
    };
    const QIcon filterIcon = compare_marks::icon(compare_marks::Mark::filter, 16);
    for (int r = 0; r < filterTreeNodes.size(); ++r) {
        const FilterTreeNode& node = filterTreeNodes[r];
        auto* item = new QTreeWidgetItem(tree_, {node.name});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(0, state(node));
        item->setIcon(0, filterIcon);
        item->setToolTip(0, node.name);
        item->setData(0, kPathRole, QPoint(r, -1));
        for (int c = 0; c < node.children.size(); ++c) {
            const FilterTreeNode& child = node.children[c];
            auto* sub = new QTreeWidgetItem(item, {child.name});
            sub->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            sub->setCheckState(0, state(child));
            sub->setIcon(0, filterIcon);
            sub->setToolTip(0, child.name);
            sub->setData(0, kPathRole, QPoint(r, c));
            if (child.isCustom) {
                sub->setText(1, QStringLiteral("✕"));
                sub->setForeground(1, QColor(0xE5, 0x39, 0x35));
            }
        }
        if (expanded.contains(node.name)) item->setExpanded(true);
    }
    filling_ = false;
}

void FilterSettingsDialog::onItemChanged(QTreeWidgetItem* item, int column) {
    if (filling_ || column != 0) return;
    const QPoint at = item->data(0, kPathRole).toPoint();
    filter_tree::toggle(filterTreeNodes, at.x(), at.y());
    // The redraw deletes every item, including the one whose signal is being handled, so it waits
    // for the event loop. It is needed because one tick can change the state shown for other nodes
    // too.
    QTimer::singleShot(0, this, [this] { rebuildTree(); });
}

void FilterSettingsDialog::addPattern(const QString& text) {
    // No nodes means the rules are not loaded yet, and there is no "Others" to add to.
    if (filterTreeNodes.isEmpty()) return;
    filter_tree::addToOthers(filterTreeNodes, text);
    rebuildTree();
    tree_->topLevelItem(tree_->topLevelItemCount() - 1)->setExpanded(true);
    addField_->clear();
}

// Custom patterns are stored even when unchecked, so they are still listed next time. For an
// existRule its presence alone means checked; the false stored with it is not read back by
// `initializeFromRules`.
QList<ExcludeRule> FilterSettingsDialog::buildExcludeRules() const {
    QList<ExcludeRule> out;
    // The first rule of a type and text wins, and later duplicates are dropped. The same text may
    // still appear once as a customRule and once as an existRule.
    auto add = [&out](ExcludeRule rule) {
        for (const ExcludeRule& held : out)
            if (held.type == rule.type && held.rule == rule.rule) return;
        out.append(std::move(rule));
    };
    if (!filterTreeNodes.isEmpty())
        for (const FilterTreeNode& child : filterTreeNodes.last().children)
            add(ExcludeRule{ExcludeRuleType::customRule, child.name, child.isChecked, 0});
    for (const QString& name : filter_tree::getEnabledFilterRules(filterTreeNodes))
        add(ExcludeRule{ExcludeRuleType::existRule, name, false, 0});
    const QString sizeText = maxSize_->text();
    // An empty field stores no size rule at all, so a ticked box without a number is not
    // remembered.
    if (!sizeText.isEmpty()) {
        bool ok = false;
        // "250" gives 250, while a text of twenty nines does not fit 64 bits, clears `ok` and
        // becomes 9223372036854775807.
        qint64 size = sizeText.toLongLong(&ok);
        // A number too large for the store keeps the largest that fits.
        if (!ok) size = std::numeric_limits<qint64>::max();
        add(ExcludeRule{ExcludeRuleType::maxSize, QStringLiteral("maxSize"), maxSizeEnabled, size});
    }
    return out;
}

void FilterSettingsDialog::pressOk() {
    if (!isLoaded || !scope_) {
        // Calls the base class directly, which closes the dialog without the restoring step of the
        // override below.
        QDialog::reject();
        return;
    }
    FilterSettingsNotifier* holder = scope_->read(filterSettingsProvider);
    const QList<ExcludeRule> rules = buildExcludeRules();
    task::startDetached(holder->clearFilters(), "clearing the comparison filters");
    for (const ExcludeRule& rule : rules) holder->addFilter(rule);
    task::startDetached(holder->saveFilters(), "saving the comparison filters");
    saved_ = true;
    accept();
}

void FilterSettingsDialog::resetToDefault() {
    if (!scope_) return;
    FilterSettingsNotifier* holder = scope_->read(filterSettingsProvider);
    task::startDetached(holder->clearFilters(), "clearing the comparison filters");
    // From here until OK, the notifier no longer holds the user's rules, and this flag makes
    // `reject` bring them back.
    resetDone_ = true;
    maxSizeEnabled = false;
    maxSize_->clear();
    // The defaults are passed as existRules alone, so "Others" ends up empty. With no size rule
    // among them either, the size flag and field had to be cleared above; the box follows the flag
    // in `initializeFromRules`.
    const QList<ExcludeRule> defaults = extractCheckedFilters(defaultFilters());
    initializeFromRules(defaults);
}

void FilterSettingsDialog::pressCancel() { reject(); }

// Cancel and the close button come here through `pressCancel`, and QDialog itself calls it for
// Escape and for closing the window, so the restore belongs here and not in the button handlers.
void FilterSettingsDialog::reject() {
    // Reset to Default removed the stored rules at once; leaving without OK puts them back.
    if (resetDone_ && !saved_ && scope_) {
        FilterSettingsNotifier* holder = scope_->read(filterSettingsProvider);
        task::startDetached(holder->clearFilters(), "clearing the comparison filters");
        for (const ExcludeRule& rule : storedAtOpen_) holder->addFilter(rule);
        task::startDetached(holder->saveFilters(), "restoring the comparison filters");
        // A second call does not restore again.
        resetDone_ = false;
    }
    QDialog::reject();
}
