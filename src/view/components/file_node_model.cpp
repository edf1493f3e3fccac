/*
 * Maps a tree of owned nodes onto Qt's model indexes. Each index carries a raw pointer to its
 * node, and each node keeps its parent and its row, so neighbours are found without a search. An
 * index is therefore good only while its node is alive.
 */
#include "view/components/file_node_model.h"

FileNodeModel::~FileNodeModel() = default;

FileItemRef FileNodeModel::itemAt(const QModelIndex& index) const {
    const Node* node = nodeAt(index);
    return node ? node->item : FileItemRef{};
}

FileNodeModel::Node* FileNodeModel::nodeAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

QModelIndex FileNodeModel::indexOf(const Node* node) const {
    return node ? createIndex(node->row, 0, const_cast<Node*>(node)) : QModelIndex();
}

// The row is the number of siblings before the push, so a third child gets row 2. The returned
// pointer survives later growth of the vector, which moves the owning pointers and not the nodes.
FileNodeModel::Node* FileNodeModel::appendNode(Node* parent, FileItemRef item) {
    std::vector<std::unique_ptr<Node>>& siblings = parent ? parent->children : roots_;
    auto node = std::make_unique<Node>();
    node->item = std::move(item);
    node->parent = parent;
    node->row = int(siblings.size());
    siblings.push_back(std::move(node));
    return siblings.back().get();
}

QModelIndex FileNodeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    const Node* node = nodeAt(parent);
    if (parent.isValid() && !node) return {};
    const std::vector<std::unique_ptr<Node>>& siblings = node ? node->children : roots_;
    return row < int(siblings.size()) ? indexOf(siblings[size_t(row)].get()) : QModelIndex();
}

QModelIndex FileNodeModel::parent(const QModelIndex& child) const {
    const Node* node = nodeAt(child);
    return node ? indexOf(node->parent) : QModelIndex();
}

int FileNodeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(roots_.size());
    const Node* node = nodeAt(parent);
    return node ? int(node->children.size()) : 0;
}
