#pragma once
// The two-level tree of exclude patterns that the job wizard's filtering step and the comparison's filter
// dialog show: categories such as "Music" holding patterns such as "*.mp3", and a category "Others" of the
// user's own patterns that each screen appends. A checked node without children is an exclude pattern.

#include <QList>
#include <QString>
#include <QStringList>

struct FilterTreeNode {
    QString name;
    bool isChecked = false;
    bool isCustom = false;   // a pattern the user added under "Others"; only these can be removed
    bool isPartial = false;  // some but not all children are checked
    QList<FilterTreeNode> children;

    // The same name, check state and custom flag, not partial, with deep copies of the children.
    FilterTreeNode deepCopy() const;
    bool operator==(const FilterTreeNode&) const = default;
};

namespace filter_tree {
// The six default categories (187 patterns; "Google Docs" and "Box Docs" checked), built once, never changed.
const QList<FilterTreeNode>& defaultFilters();
// The title of the category of the user's own patterns.
inline const QString kOthers = QStringLiteral("Others");
// A new empty, unchecked "Others".
FilterTreeNode othersNode();

// Tapping a node's check box: inverts it, gives its children the new value, recomputes the tree.
void toggle(QList<FilterTreeNode>& roots, FilterTreeNode& node);
// Recomputes every category's check and partial state from its patterns.
void updateIndeterminateState(QList<FilterTreeNode>& roots);
// The names of the checked nodes without children, breadth-first.
QStringList getEnabledFilterRules(const QList<FilterTreeNode>& roots);
// Adds the trimmed `text` as a custom pattern of `others` unless it already holds that name; true when added.
bool addCustomPattern(FilterTreeNode& others, const QString& text);
}  // namespace filter_tree
