#pragma once
// Files and folders that hold this user's data (the preference file, the database): readable and writable
// by this user only (files 0600, folders 0700), and written so that a failed write never costs the good file.
// On Windows the folders of the user's profile already keep other users out; the modes are not changed there.

#include <QByteArray>
#include <QString>
#include <functional>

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

// Writes `bytes` to `path` so that a failure never leaves a damaged, short or empty file there: the bytes go
// to a new file beside it (for this user only), are flushed to the disk, read back and handed to `check`, and
// only then does the new file take the old one's place. On failure the old file stays as it was, the new one
// is removed, and `error` (when given) says why.
bool writeDurably(const QString& path, const QByteArray& bytes,
                  const std::function<bool(const QByteArray&)>& check, QString* error = nullptr);

}  // namespace private_files
