#pragma once
// Names of files, folders and remotes as every screen shows them. A name may hold the characters that steer
// the direction of text (a right-to-left override turns "rtl\u202Eexe.txt" into what reads as "rtltxt.exe"):
// shown as they stand they would let one name pass for another, with another type. Each such character is
// written as a visible mark of its code ("rtl<U+202E>exe.txt"), as file managers do; nothing else changes.
// The name itself (what is sent to the engine, what an edit field starts with) stays as it is.

#include <QString>

namespace visible_name {

// True for the characters that set, override, embed or isolate a direction or mark one: U+061C, U+200E,
// U+200F, U+202A to U+202E and U+2066 to U+2069.
bool isDirectionControl(QChar c);
// `name` with each such character written as "<U+XXXX>"; the same text when it holds none.
QString of(const QString& name);

}  // namespace visible_name
