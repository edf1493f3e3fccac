#pragma once
// The column widths the user gave the file lists of one panel: a width dragged in one tab's header holds for
// every tab of that panel, those opened later included, and is kept in the preference store
// ("fileListColumns_" and the panel index: one text per column, empty where the user set nothing), so that the
// lists open with it after a restart.

#include <QHash>
#include <QObject>
#include <QStringList>
#include <array>
#include <optional>

#include "base/state_scope.h"

class FileListColumns : public QObject {
    Q_OBJECT
public:
    static constexpr int kColumns = 4;  // name, date modified, type, size
    using Widths = std::array<std::optional<int>, kColumns>;

    explicit FileListColumns(StateScope* scope) : scope_(scope) {}

    // The widths set for the panel's lists (nothing where the list's own widths hold).
    Widths widths(int panelIndex) const;
    // Keeps the widths the user set in a list of the panel (the columns left empty keep what was set before)
    // and tells the panel's lists.
    void setWidths(int panelIndex, const Widths& changed);

    static QString preferenceKey(int panelIndex) { return QStringLiteral("fileListColumns_%1").arg(panelIndex); }

signals:
    void widthsChanged(int panelIndex);

private:
    StateScope* scope_;
    // What this process set or read, by panel (the preference store is read once per panel).
    mutable QHash<int, Widths> known_;
};

inline const Provider<FileListColumns> fileListColumnsProvider{
    "fileListColumnsProvider", [](StateScope& scope) { return std::make_unique<FileListColumns>(&scope); }};
