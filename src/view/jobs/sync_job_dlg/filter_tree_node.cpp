/*
 * Builds the two-level tree of file-name patterns that a user can exclude and offers it to Qt's
 * item views. The functions in filter_tree work on a plain list of roots: they copy the defaults,
 * flip check marks, derive a category's state from its children and collect the checked names.
 * FilterTreeModel owns one such list and wraps these functions in the announcements a view needs,
 * emitting treeChanged after a change to the tree. Its indexes hold no pointers; the internal id
 * names the root, so nodeAt can look a node up again after the list was replaced.
 */
#include "view/jobs/sync_job_dlg/filter_tree_node.h"

#include <QColor>
#include <QIcon>

namespace {
// Splits the list at blanks, so "aac aif" gives the children "*.aac" and "*.aif", each with the
// category's own check mark. Empty pieces are skipped, which lets the literals below break after a
// blank.
FilterTreeNode category(const QString& name, bool checked, const char* extensions) {
    FilterTreeNode node{name, checked, false, false, {}};
    for (const QString& ext : QString::fromLatin1(extensions).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        node.children.append(FilterTreeNode{QStringLiteral("*.") + ext, checked, false, false, {}});
    return node;
}

// Internal ids of the model: 0 for a root, root index + 1 for a child.
constexpr quintptr kRootId = 0;
}  // namespace

FilterTreeNode FilterTreeNode::deepCopy() const {
    // The partial mark is not copied; it is derived data that updateIndeterminateState sets again.
    FilterTreeNode copy{name, isChecked, isCustom, false, {}};
    for (const FilterTreeNode& c : children) copy.children.append(c.deepCopy());
    return copy;
}

const QList<FilterTreeNode>& defaultFilters() {
    static const QList<FilterTreeNode> tree{
        category(QStringLiteral("Music"), false,
                 "aac aif aifc aiff ape au cdda dff dsf eaac flac kar l16 m3u m4a m4b m4p mid midi mp1 mp2 "
                 "mp3 mpc "
                 "mpga ogg pcm pls ra ram snd tta wav wma"),
        category(QStringLiteral("Video"), false,
                 "3g2 3gp aaf amr ani asf asx avi dat dif divx dv dvr-ms f4v flv ifo m1v m2t m2ts m2v m4u "
                 "m4v mkv mov "
                 "movie mp4 mpe mpeg mpeg1 mpeg2 mpeg4 mpg mts mxf mxu ogm ogv qt qtx rec rm rmvb swf tp trp "
                 "ts vob "
                 "webm wmv wmv9 wmx xvid"),
        category(QStringLiteral("Image"), false,
                 "3fr ari arw bay bmp cap cgm cr2 crw dcr dcs dng drf elp erf fff gif ico ief iiq ilbm jp2 "
                 "jpe jpeg "
                 "jpg k25 kdc lbm mac mef mng mos mrw nef nrw obm orf pbm pct pcx pef pgm pic pict png pnm "
                 "pnt pntg "
                 "ppm psd ptx pxn qti qtif r3d raf ras raw rgb rw2 sr2 srf srw svg tga tif tiff ufo wbmp x3f "
                 "xpm xwd"),
        category(
            QStringLiteral("Document"), false,
            "doc docx epub htm html key mobi numbers ods odt pages pdf pps ppsx ppt pptx prc txt xls xlsx"),
        category(QStringLiteral("Google Docs"), true, "gdoc gdraw gjam gform gscript gsheet gslides gtable"),
        category(QStringLiteral("Box Docs"), true, "boxnote webdoc"),
    };
    return tree;
}

namespace filter_tree {

QList<FilterTreeNode> workingTree() {
    QList<FilterTreeNode> roots;
    for (const FilterTreeNode& c : defaultFilters()) roots.append(c.deepCopy());
    // Custom patterns can only live under this root, so addToOthers and othersModelIndex depend on
    // its presence.
    if (othersIndex(roots) < 0) roots.append(FilterTreeNode{kOthers, false, false, false, {}});
    return roots;
}

void updateIndeterminateState(QList<FilterTreeNode>& roots) {
    for (FilterTreeNode& node : roots) {
        // A root without children has nothing to derive from and keeps the mark it was given.
        if (node.children.isEmpty()) continue;
        int checked = 0;
        for (const FilterTreeNode& c : node.children) checked += c.isChecked ? 1 : 0;
        // With three children, three checked give a checked category, one or two a partial one,
        // and none an unchecked one.
        node.isChecked = checked == node.children.size();
        node.isPartial = !node.isChecked && checked > 0;
    }
}

QStringList getEnabledFilterRules(const QList<FilterTreeNode>& roots) {
    QStringList out;
    // A category is never a pattern itself, also "Others" while it holds no pattern of the user.
    for (const FilterTreeNode& r : roots)
        if (r.isChecked && r.children.isEmpty() && r.name != kOthers && !r.name.isEmpty()) out << r.name;
    // A second pass puts the patterns of the categories after the childless roots. A checked
    // category adds no name of its own; its children speak for it.
    for (const FilterTreeNode& r : roots)
        for (const FilterTreeNode& c : r.children)
            if (c.isChecked && c.children.isEmpty() && !c.name.trimmed().isEmpty()) out << c.name;
    return out;
}

void checkEnabledRules(QList<FilterTreeNode>& roots, const QStringList& enabled) {
    for (FilterTreeNode& r : roots) {
        r.isChecked = enabled.contains(r.name);
        r.isPartial = false;
        // Names are compared exactly. A pattern that stands in two categories is checked in both,
        // while a category's own name does not check its patterns: the recomputation below
        // overrides the mark of a root with children.
        for (FilterTreeNode& c : r.children) c.isChecked = enabled.contains(c.name);
    }
    updateIndeterminateState(roots);
}

// A negative child means the root itself; otherwise child must be a valid row of that root, as
// only root is range-checked. A partial category counts as unchecked, so one toggle checks all its
// patterns.
void toggle(QList<FilterTreeNode>& roots, int root, int child) {
    if (root < 0 || root >= roots.size()) return;
    FilterTreeNode& node = child < 0 ? roots[root] : roots[root].children[child];
    node.isChecked = !node.isChecked;
    for (FilterTreeNode& c : node.children) c.isChecked = node.isChecked;
    updateIndeterminateState(roots);
}

int othersIndex(const QList<FilterTreeNode>& roots) {
    for (int i = 0; i < roots.size(); ++i)
        if (roots[i].name == kOthers) return i;
    return -1;
}

bool addToOthers(QList<FilterTreeNode>& roots, const QString& text) {
    const int o = othersIndex(roots);
    const QString name = text.trimmed();
    // An empty text is never a pattern.
    if (o < 0 || name.isEmpty()) return false;
    // Only the patterns under "Others" are compared, so a text that equals a default pattern
    // elsewhere is still accepted.
    for (const FilterTreeNode& c : roots[o].children)
        if (c.name == name) return false;
    roots[o].children.append(FilterTreeNode{name, false, true, false, {}});
    return true;
}

}  // namespace filter_tree

FilterTreeModel::FilterTreeModel(QList<FilterTreeNode> roots, QObject* parent)
    : QAbstractItemModel(parent), roots_(std::move(roots)) {}

void FilterTreeModel::setRoots(QList<FilterTreeNode> roots) {
    // A reset invalidates the indexes that views hold, which is needed because rows may differ
    // everywhere.
    beginResetModel();
    roots_ = std::move(roots);
    endResetModel();
    emit treeChanged();
}

QModelIndex FilterTreeModel::othersModelIndex() const {
    const int o = filter_tree::othersIndex(roots_);
    return o < 0 ? QModelIndex() : index(o, 0);
}

void FilterTreeModel::addToOthers(const QString& text) {
    const int o = filter_tree::othersIndex(roots_);
    if (o < 0) return;
    const int row = int(roots_[o].children.size());
    // The pattern is added to a copy first: views must hear of an insertion before the model
    // changes, and must not hear of one when the text is refused.
    QList<FilterTreeNode> next = roots_;
    if (!filter_tree::addToOthers(next, text)) return;
    beginInsertRows(index(o, 0), row, row);
    roots_ = std::move(next);
    endInsertRows();
    emit treeChanged();
}

// The argument is a row under "Others". Rows out of range and nodes without the custom flag are
// left alone.
void FilterTreeModel::removeCustom(int child) {
    const int o = filter_tree::othersIndex(roots_);
    if (o < 0 || child < 0 || child >= roots_[o].children.size() || !roots_[o].children[child].isCustom)
        return;
    beginRemoveRows(index(o, 0), child, child);
    roots_[o].children.removeAt(child);
    endRemoveRows();
    emit treeChanged();
}

// The pointer leads into roots_ and is good only until the tree changes next.
const FilterTreeNode* FilterTreeModel::nodeAt(const QModelIndex& i) const {
    if (!i.isValid()) return nullptr;
    if (i.internalId() == kRootId) return i.row() < roots_.size() ? &roots_[i.row()] : nullptr;
    const int r = int(i.internalId() - 1);
    if (r >= roots_.size() || i.row() >= roots_[r].children.size()) return nullptr;
    return &roots_[r].children[i.row()];
}

QModelIndex FilterTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column > 1) return {};
    if (!parent.isValid()) return row < roots_.size() ? createIndex(row, column, kRootId) : QModelIndex();
    if (parent.internalId() != kRootId || parent.row() >= roots_.size()) return {};
    if (row >= roots_[parent.row()].children.size()) return {};
    // The id carries the parent's row plus one, since 0 is taken by roots: row 4 under root 2 gets
    // id 3, and parent() turns 3 back into root row 2.
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex FilterTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kRootId) return {};
    return createIndex(int(child.internalId() - 1), 0, kRootId);
}

int FilterTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(roots_.size());
    // Only column 0 of a root has children, so patterns and the remove column end the tree here.
    if (parent.column() != 0 || parent.internalId() != kRootId || parent.row() >= roots_.size()) return 0;
    return int(roots_[parent.row()].children.size());
}

int FilterTreeModel::columnCount(const QModelIndex&) const {
    return 2;
}

QVariant FilterTreeModel::data(const QModelIndex& i, int role) const {
    const FilterTreeNode* n = nodeAt(i);
    if (!n) return {};
    if (i.column() == 1) {
        if (!n->isCustom) return {};
        if (role == Qt::DisplayRole) return QStringLiteral("✕");
        if (role == Qt::ForegroundRole) return QColor(0xFFF44336u);
        if (role == Qt::ToolTipRole) return QStringLiteral("Remove");
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return n->name;
        case Qt::CheckStateRole:
            // Partial is tested first because a partial node has isChecked false and would
            // otherwise show as unchecked.
            return n->isPartial ? Qt::PartiallyChecked : n->isChecked ? Qt::Checked : Qt::Unchecked;
        case Qt::DecorationRole:
            return QIcon::fromTheme(QStringLiteral("view-filter"));
        default:
            return {};
    }
}

// The value passed in is ignored: a check-state request flips the node, and toggle carries the
// flip to its children.
bool FilterTreeModel::setData(const QModelIndex& i, const QVariant&, int role) {
    if (role != Qt::CheckStateRole || i.column() != 0 || !nodeAt(i)) return false;
    if (i.internalId() == kRootId)
        filter_tree::toggle(roots_, i.row());
    else
        filter_tree::toggle(roots_, int(i.internalId() - 1), i.row());
    // A category and its patterns may all change.
    const QModelIndex root = i.internalId() == kRootId ? i : parent(i);
    emit dataChanged(root, root);
    // Without children there is no last row to name, so the second signal is left out.
    if (const int n = rowCount(root)) emit dataChanged(index(0, 0, root), index(n - 1, 1, root));
    emit treeChanged();
    return true;
}

Qt::ItemFlags FilterTreeModel::flags(const QModelIndex& i) const {
    if (!i.isValid()) return Qt::NoItemFlags;
    // The remove column stays enabled so that it takes clicks, but has no check box.
    if (i.column() == 1) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}
