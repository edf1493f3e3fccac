#pragma once
// The columns of a table kept inside its view: where the view has room, the columns share all of it in the
// proportions of their preferred widths; in a narrower view they give up width in those proportions, none
// below what its header text needs, so that the table scrolls sideways only where the header texts alone are
// wider than the view. The widths follow the view's size and every switch of the language.

#include <QList>

class QTableView;

namespace column_fit {
void keepInView(QTableView* table, QList<int> preferred);
// The widths for a view of `available` pixels, given the preferred and the least width of each column.
QList<int> widths(const QList<int>& preferred, const QList<int>& least, int available);
}  // namespace column_fit
