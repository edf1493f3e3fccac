#include "view/components/column_fit.h"

#include <QEvent>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <algorithm>
#include <cmath>

#include "l10n/localization_scope.h"

namespace column_fit {
namespace {
class ViewWatch : public QObject {
  public:
    ViewWatch(QTableView* table, QList<int> preferred)
        : QObject(table), table_(table), preferred_(std::move(preferred)) {
        table->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) fit();
        return false;
    }
    void fit() {
        if (!table_ || fitting_) return;
        QHeaderView* header = table_->horizontalHeader();
        const int n = header->count();
        QList<int> preferred, least;
        for (int c = 0; c < n; ++c) {
            // never narrower than the header's text
            const int text = header->isSectionHidden(c) ? 0 : header->sectionSizeHint(c);
            preferred << (header->isSectionHidden(c)
                              ? 0
                              : std::max(text, preferred_.value(c, header->sectionSize(c))));
            least << text;
        }
        fitting_ = true;
        const QList<int> w = widths(preferred, least, table_->viewport()->width());
        for (int c = 0; c < n; ++c)
            if (!header->isSectionHidden(c) && header->sectionSize(c) != w[c]) header->resizeSection(c, w[c]);
        fitting_ = false;
    }

  private:
    QPointer<QTableView> table_;
    QList<int> preferred_;
    bool fitting_ = false;
};
}  // namespace

QList<int> widths(const QList<int>& preferred, const QList<int>& least, int available) {
    QList<int> out = preferred;
    qint64 total = 0, slack = 0;
    for (int c = 0; c < preferred.size(); ++c) {
        total += preferred[c];
        slack += std::max(0, preferred[c] - least.value(c));
    }
    if (total <= 0 || available <= 0) return out;
    if (total <= available) {
        // Each column takes its share of the room left over; the last one takes what rounding leaves.
        int given = 0, last = -1;
        for (int c = 0; c < out.size(); ++c) {
            if (preferred[c] <= 0) continue;
            out[c] = preferred[c] + int((available - total) * preferred[c] / total);
            given += out[c];
            last = c;
        }
        if (last >= 0) out[last] += available - given;
        return out;
    }
    // Too wide: each gives up width in proportion to what it has above its least width.
    const double share = slack > 0 ? std::min(1.0, double(total - available) / double(slack)) : 0.0;
    for (int c = 0; c < out.size(); ++c) {
        const int above = std::max(0, preferred[c] - least.value(c));
        out[c] = preferred[c] - int(std::ceil(above * share));
    }
    return out;
}

void keepInView(QTableView* table, QList<int> preferred) {
    table->horizontalHeader()->setStretchLastSection(false);
    auto* watch = new ViewWatch(table, std::move(preferred));
    QPointer<ViewWatch> guard(watch);
    // After the header texts of the new language are in (the header's own follower runs first).
    LocalizationScope::follow(watch, [guard](const AppLocalizations&) {
        if (guard) guard->fit();
    });
}
}  // namespace column_fit
