#pragma once
// The comparison's filter dialog: the size limit, the tree of exclude patterns (the default categories and
// "Others" with the user's own patterns), Reset to Default, Cancel and OK. Only OK stores the choice; Cancel
// after Reset to Default puts back the rules that were stored when the dialog opened.

#include <QDialog>
#include <QList>

#include "controller/provider/filter_settings_provider.h"
#include "view/jobs/sync_job_dlg/filter_tree_node.h"

class QCheckBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class StateScope;

class FilterSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // Opens the dialog modally on `context`; a click outside closes it like Cancel. Deleted once closed.
    static FilterSettingsDialog* show(QWidget* context, StateScope* scope);

    FilterSettingsDialog(QWidget* parent, StateScope* scope);

    // Fills the tree and the size fields from stored rules.
    void initializeFromRules(const QList<ExcludeRule>& rules);
    // What OK stores, built from the dialog's tree and fields (also the state the holder is given).
    QList<ExcludeRule> buildExcludeRules() const;
    void addPattern(const QString& text);
    // An existRule for every checked node, depth-first, each node before its children.
    static QList<ExcludeRule> extractCheckedFilters(const QList<FilterTreeNode>& nodes);
    void resetToDefault();  // after the confirmation
    void pressOk();
    void pressCancel();

    QList<FilterTreeNode> filterTreeNodes;
    bool maxSizeEnabled = false;
    bool isLoaded = false;
    QLineEdit* maxSizeField() const { return maxSize_; }
    QTreeWidget* tree() const { return tree_; }

protected:
    void reject() override;

private:
    void rebuildTree();
    void onItemChanged(QTreeWidgetItem* item, int column);

    StateScope* scope_;
    QList<ExcludeRule> storedAtOpen_;
    bool resetDone_ = false;
    bool saved_ = false;
    bool filling_ = false;
    QCheckBox* maxSizeBox_ = nullptr;
    QLineEdit* maxSize_ = nullptr;
    QLineEdit* addField_ = nullptr;
    QTreeWidget* tree_ = nullptr;
};
