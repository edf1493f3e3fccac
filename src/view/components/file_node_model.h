#pragma once
// The frame of the folder-tree models (the explorer's tree and the pickers' tree): one column of nodes that own
// their children, each row's index carrying its node.

#include <QAbstractItemModel>
#include <memory>
#include <vector>

#include "model/file_item.h"

class FileNodeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    using QAbstractItemModel::QAbstractItemModel;
    ~FileNodeModel() override;

    FileItemRef itemAt(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return 1; }

protected:
    struct Node {
        FileItemRef item;
        Node* parent = nullptr;
        int row = 0;
        bool listed = false;  // the pickers' tree: its sub-folders are in
        bool dirty = false;   // the explorer's tree: listed again when it is next shown
        std::vector<std::unique_ptr<Node>> children;
    };
    Node* nodeAt(const QModelIndex& index) const;
    QModelIndex indexOf(const Node* node) const;
    // A node for `item` after the last child of `parent` (after the last root when `parent` is null); the
    // caller tells the views.
    Node* appendNode(Node* parent, FileItemRef item);

    std::vector<std::unique_ptr<Node>> roots_;
};
