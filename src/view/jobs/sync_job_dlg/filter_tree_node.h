#pragma once
// The tree of exclude patterns that the job wizard's filtering step and the comparison's filter dialog show:
// the node, the fixed default tree of six categories with 187 file-name patterns, the check-box rules, the
// user's own patterns under "Others" and the rule that says which checked nodes are exclude patterns.
// Each screen works on its own deep copy; the default tree never changes.

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <QStringList>

struct FilterTreeNode {
    QString name;
    bool isChecked = false;
    bool isCustom = false;   // a pattern the user added under "Others"; only these can be removed
    bool isPartial = false;  // some but not all children are checked
    QList<FilterTreeNode> children;

    // A new node with the same name, check mark and custom flag, not partial, with copies of the children.
    FilterTreeNode deepCopy() const;
    bool operator==(const FilterTreeNode&) const = default;
};

// The six default categories, built on first use and never changed.
const QList<FilterTreeNode>& defaultFilters();

namespace filter_tree {
inline const QString kOthers = QStringLiteral("Others");

// The default categories copied, followed by an empty, unchecked "Others" (unless a root has that name).
QList<FilterTreeNode> workingTree();
// Recomputes every category's state from its children, breadth-first.
void updateIndeterminateState(QList<FilterTreeNode>& roots);
// The names of the checked nodes without children, breadth-first (childless roots first). "Others" without
// patterns and an empty name are never patterns.
QStringList getEnabledFilterRules(const QList<FilterTreeNode>& roots);
// Unchecks every node, then checks each node whose name is one of `enabled`, at any level; then recomputes.
void checkEnabledRules(QList<FilterTreeNode>& roots, const QStringList& enabled);
// A tap on a node's check box: the node flips, its direct children follow, the state is recomputed.
void toggle(QList<FilterTreeNode>& roots, int root, int child = -1);
// Adds the trimmed text as an unchecked custom child of "Others" unless it is empty or one has that name;
// true when added.
bool addToOthers(QList<FilterTreeNode>& roots, const QString& text);
// The root named "Others", or -1.
int othersIndex(const QList<FilterTreeNode>& roots);
}  // namespace filter_tree

// The working tree as an item model for a tree view: column 0 is the node (its check mark, its name with a
// tooltip), column 1 holds the remove mark of a custom node. A click on the check mark toggles through the
// rules above; a click on the remove mark removes that pattern.
class FilterTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    explicit FilterTreeModel(QList<FilterTreeNode> roots, QObject* parent = nullptr);

    const QList<FilterTreeNode>& roots() const { return roots_; }
    // Replaces the whole tree.
    void setRoots(QList<FilterTreeNode> roots);
    // As filter_tree::addToOthers; the view then expands "Others".
    void addToOthers(const QString& text);
    void removeCustom(int child);
    QModelIndex othersModelIndex() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  signals:
    void treeChanged();

  private:
    const FilterTreeNode* nodeAt(const QModelIndex& index) const;
    QList<FilterTreeNode> roots_;
};
