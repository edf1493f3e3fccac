/*
 * Builds the default pattern tree, keeps the check states of its two levels consistent and turns
 * checked patterns into exclude rules. defaultFilters hands out one shared constant tree, so edits
 * need a copy. toggle changes a node and then lets updateIndeterminateState derive the category
 * states from the patterns. A category that holds patterns adds no rule of its own, whatever its
 * state.
 */
#include "model/filter_tree_node.h"

#include <QDebug>

FilterTreeNode FilterTreeNode::deepCopy() const {
    // The partial mark starts false, so a copy of a partly checked category differs from its
    // source until updateIndeterminateState runs on it.
    FilterTreeNode copy{name, isChecked, isCustom, false, {}};
    for (const FilterTreeNode& child : children) copy.children.append(child.deepCopy());
    return copy;
}

namespace filter_tree {
namespace {
FilterTreeNode category(const char* name, bool checked, const char* extensions) {
    FilterTreeNode node{QString::fromUtf8(name), checked, false, false, {}};
    // A single space separates extensions: "aac aif" gives "*.aac" and "*.aif". A literal
    // continued on the next line needs its trailing space, or two extensions would fuse, and a
    // doubled space would add the bare pattern "*.".
    for (const QString& ext : QString::fromLatin1(extensions).split(QLatin1Char(' ')))
        node.children.append(FilterTreeNode{QStringLiteral("*.") + ext, checked, false, false, {}});
    return node;
}
}  // namespace

const QList<FilterTreeNode>& defaultFilters() {
    static const QList<FilterTreeNode> tree{
        category("Music", false,
                 "aac aif aifc aiff ape au cdda dff dsf eaac flac kar l16 m3u m4a m4b m4p mid midi mp1 mp2 mp3 mpc "
                 "mpga ogg pcm pls ra ram snd tta wav wma"),
        category("Video", false,
                 "3g2 3gp aaf amr ani asf asx avi dat dif divx dv dvr-ms f4v flv ifo m1v m2t m2ts m2v m4u m4v mkv mov "
                 "movie mp4 mpe mpeg mpeg1 mpeg2 mpeg4 mpg mts mxf mxu ogm ogv qt qtx rec rm rmvb swf tp trp ts vob "
                 "webm wmv wmv9 wmx xvid"),
        category("Image", false,
                 "3fr ari arw bay bmp cap cgm cr2 crw dcr dcs dng drf elp erf fff gif ico ief iiq ilbm jp2 jpe jpeg "
                 "jpg k25 kdc lbm mac mef mng mos mrw nef nrw obm orf pbm pct pcx pef pgm pic pict png pnm pnt pntg "
                 "ppm psd ptx pxn qti qtif r3d raf ras raw rgb rw2 sr2 srf srw svg tga tif tiff ufo wbmp x3f xpm xwd"),
        category("Document", false,
                 "doc docx epub htm html key mobi numbers ods odt pages pdf pps ppsx ppt pptx prc txt xls xlsx"),
        category("Google Docs", true, "gdoc gdraw gjam gform gscript gsheet gslides gtable"),
        category("Box Docs", true, "boxnote webdoc"),
    };
    return tree;
}

FilterTreeNode othersNode() { return FilterTreeNode{kOthers, false, false, false, {}}; }

// The node has to lie inside roots, because the recomputation sees only that tree. For a pattern
// the child loop does nothing and its category follows from the recomputation.
void toggle(QList<FilterTreeNode>& roots, FilterTreeNode& node) {
    node.isChecked = !node.isChecked;
    for (FilterTreeNode& child : node.children) child.isChecked = node.isChecked;
    updateIndeterminateState(roots);
}

void updateIndeterminateState(QList<FilterTreeNode>& roots) {
    // Two levels: each category follows from its patterns.
    for (FilterTreeNode& node : roots) {
        // A category without patterns keeps its state, since 0 of 0 would otherwise count as all
        // checked.
        if (node.children.isEmpty()) continue;
        int checked = 0;
        for (const FilterTreeNode& child : node.children) checked += child.isChecked ? 1 : 0;
        // With 2 of 3 patterns checked the category is unchecked and partial, with 3 it is
        // checked, and with 0 it is neither.
        node.isChecked = checked == node.children.size();
        node.isPartial = !node.isChecked && checked > 0;
    }
}

QStringList getEnabledFilterRules(const QList<FilterTreeNode>& roots) {
    QStringList out;
    QList<const FilterTreeNode*> level;
    for (const FilterTreeNode& root : roots) level.append(&root);
    while (!level.isEmpty()) {
        QList<const FilterTreeNode*> next;
        for (const FilterTreeNode* node : level) {
            if (node->isChecked && node->children.isEmpty()) out.append(node->name);
            for (const FilterTreeNode& child : node->children) next.append(&child);
        }
        level = next;
    }
    qDebug().noquote() << "checkedRules:" << out;
    return out;
}

bool addCustomPattern(FilterTreeNode& others, const QString& text) {
    const QString name = text.trimmed();
    for (const FilterTreeNode& child : others.children)
        if (child.name == name) return false;
    // The new pattern starts unchecked, and the state of the category itself is not recomputed
    // here.
    others.children.append(FilterTreeNode{name, false, true, false, {}});
    return true;
}
}  // namespace filter_tree
