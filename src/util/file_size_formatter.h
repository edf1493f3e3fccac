#pragma once
// Human-readable byte counts: "0 B", "1023 B", "2 KB", "1.5 MB".

#include <QString>
#include <QtGlobal>

namespace FileSizeFormatter {
// Negative values come back as their plain decimal text. Units run from "B" to "TB"; larger values stay in
// "TB" (1024 TB, ...), and values between 0 and 1 are written in "B". "B" and "KB" carry no decimals, the
// larger units at most one, rounded half up; a decimal that rounds to 0 is left out.
QString readableFileSize(qint64 bytes);
QString readableFileSize(double bytes);
QString readableFileSize(int bytes);
}  // namespace FileSizeFormatter
