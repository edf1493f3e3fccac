#pragma once
// The text of a caught exception, for log lines and error records.

#include <QString>
#include <exception>

inline QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }
