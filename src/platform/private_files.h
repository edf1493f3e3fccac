#pragma once
// Files and folders that hold this user's data (the preference file, the database): readable and writable
// by this user only (files 0600, folders 0700).
// On Windows the folders of the user's profile already keep other users out; the modes are not changed there.

#include <QString>

namespace private_files {

// Makes `folder` and every missing folder above it, each for this user only; folders that exist already are
// left as they are. True when the folder exists afterwards.
bool makeFolder(const QString& folder);

// Gives an existing file (0600) or folder (0700) to this user only. True when it is so afterwards, also when
// there is nothing at `path`.
bool restrict(const QString& path);

// Creates `path` as an empty file for this user only when nothing is there yet. True when the file exists
// afterwards.
bool createEmpty(const QString& path);

}  // namespace private_files
