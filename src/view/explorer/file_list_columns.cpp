/*
 * Looks up and changes column widths per panel, with a cache in front of the preference store. A
 * change starts from the cached or stored widths, then updates the cache and the store before it
 * signals, so a listener that asks for the widths gets the new ones.
 */
#include "view/explorer/file_list_columns.h"

#include "controller/provider/settings_controller.h"
#include "platform/preference_store.h"

namespace {
// A stored width outside these bounds is not one a header could have had: it is ignored.
constexpr int kLeastStored = 20;
constexpr int kMostStored = 5000;
}  // namespace

FileListColumns::Widths FileListColumns::widths(int panelIndex) const {
    if (auto it = known_.constFind(panelIndex); it != known_.constEnd()) return *it;
    Widths& out = known_[panelIndex];
    PreferenceStore* prefs = sharedPreferencesOf(scope_);
    if (!prefs) return out;
    const QStringList stored = prefs->getStringList(preferenceKey(panelIndex)).value_or(QStringList());
    // A list of another length is accepted. Empty text fails the conversion and "12" is below the
    // least width, so both leave their column unset.
    for (int c = 0; c < kColumns && c < stored.size(); ++c) {
        bool ok = false;
        const int width = stored[c].toInt(&ok);
        if (ok && width >= kLeastStored && width <= kMostStored) out[c] = width;
    }
    return out;
}

void FileListColumns::setWidths(int panelIndex, const Widths& changed) {
    Widths next = widths(panelIndex);
    bool any = false;
    for (int c = 0; c < kColumns; ++c)
        if (changed[c] && changed[c] != next[c]) {
            next[c] = changed[c];
            any = true;
        }
    // Setting widths that already hold ends here, with no write and no signal.
    if (!any) return;
    known_[panelIndex] = next;
    if (PreferenceStore* prefs = sharedPreferencesOf(scope_)) {
        QStringList texts;
        for (const std::optional<int>& w : next) texts << (w ? QString::number(*w) : QString());
        prefs->setStringList(preferenceKey(panelIndex), texts);
    }
    emit widthsChanged(panelIndex);
}
