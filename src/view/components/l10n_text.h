#pragma once
// Texts of controls that follow the chosen language: each routine sets the text from the catalogue in effect
// now and sets it again after every switch of the language, for as long as the control lives. A text is a
// catalogue member (`&AppLocalizations::cancel`) or any routine that builds it from the catalogue.

#include <QList>
#include <QString>
#include <functional>

#include "l10n/app_localizations.h"

class QAbstractButton;
class QAction;
class QHeaderView;
class QLabel;
class QLineEdit;
class QMenu;
class QWidget;

namespace l10n_text {
using Text = std::function<QString(const AppLocalizations&)>;

void setText(QLabel* label, Text text);
void setText(QAbstractButton* button, Text text);
void setText(QAction* action, Text text);
void setTitle(QMenu* menu, Text text);
void setToolTip(QWidget* widget, Text text);
void setWindowTitle(QWidget* window, Text text);
void setPlaceholderText(QLineEdit* field, Text text);

// Sizes the sections of a header whose model reads its texts from the catalogue: each section at least its
// width in `widths` (a section beyond them at least its current width) and at least as wide as its text, now
// and after every switch of the language, when the model is also told that its header texts changed.
// Stretched sections are left to the header.
void fitHeader(QHeaderView* header, QList<int> widths = {});

// A new label whose text follows the language.
QLabel* label(Text text, QWidget* parent = nullptr);
}  // namespace l10n_text
