/*
 * Fills the path row of an explorer tab and runs the flow behind its alias button. addTo reads the
 * tab's first root item to decide which buttons appear and which are disabled. A tap on the alias
 * button opens a dialog prefilled by defaultAliasName, and the dialog's create button starts a
 * detached coroutine that makes the alias and opens a tab for it. The callbacks run long after
 * addTo has returned, so they hold the view through QPointer and test it first. The edit button
 * appears only if hooks().editRemote was set before addTo ran.
 */
#include "view/explorer/path_row_buttons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include "base/task.h"
#include "controller/remote_controller.h"
#include "controller/usage_data_collector.h"
#include "l10n/app_localizations.h"
#include "util/ui/dlg_util.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/custom_dialog.h"
#include "view/components/drawn_icon.h"
#include "view/components/l10n_text.h"
#include "view/explorer/explorer_icons.h"
#include "view/explorer/explorer_panel_view.h"
#include "view/explorer/explorer_view.h"
#include "view/mount_and_sync/mount_dlg.h"
#include "view/components/usage_event.h"

namespace path_row_buttons {
namespace {

// Only the first root item decides. A view without root items is neither local nor alias, so addTo
// gives it the buttons of an ordinary remote tab.
bool isLocalTab(const ExplorerView* view) {
    const auto& roots = view->config().rootItems;
    return !roots.isEmpty() && roots.first()->isLocal;
}

bool isAliasTab(const ExplorerView* view) {
    const auto& roots = view->config().rootItems;
    return !roots.isEmpty() && roots.first()->remoteType == QLatin1String("alias");
}

CustomIconButton* iconButton(explorer_icons::Glyph glyph, l10n_text::Text tooltip, const char* name, bool disabled,
                             std::function<void()> onTap, QColor color = {}) {
    // The default `{}` is an invalid QColor and stands for the theme's icon colour, so a caller
    // passes a colour only to differ from it.
    const QColor c = color.isValid() ? color : app_theme::current().colors.icon;
    auto* b = new CustomIconButton(explorer_icons::icon(glyph, c), {.isDisabled = disabled, .onTap = std::move(onTap)});
    b->setObjectName(QString::fromLatin1(name));
    if (tooltip) l10n_text::setToolTip(b, std::move(tooltip));
    return b;
}

// The strokes run from 5 to 15 on both axes, so the cross is centred on (10, 10).
QIcon closeIcon(const QColor& color) {
    return QIcon(drawn_icon::paint(20, 2, [&](QPainter& p) {
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 5), QPointF(15, 15));
        p.drawLine(QPointF(15, 5), QPointF(5, 15));
    }));
}

// The arguments are taken by value so that they live in the coroutine's frame across the wait. The
// dialog is closed only after success: a taken name or a failed call leaves it open with the typed
// text for another try.
QCoro::Task<void> createAlias(QPointer<ExplorerView> view, QPointer<QDialog> dialog, QString name) {
    if (!view || !dialog) co_return;
    usage_event::log("click_create_alias");
    const AppLocalizations& l = AppLocalizations::of(view);
    if (RemoteController::instance().remoteNameExists(name)) {
        dlg_util::showMessageDialog(l.error(), l.createAsAliasFailedAlreadyExists());
        co_return;
    }
    const FileItemRef folder = view->selectedFolder();
    if (!folder) co_return;
    // Copied before the wait, because the view may be gone or show another folder by the time the
    // call resumes.
    const int panelIndex = view->config().panelIndex;
    const QString path = folder->Path;
    const QString remote = folder->Remote.value_or(QString());
    const bool created = co_await RemoteController::instance().createAlias(name, path, remote);
    if (!created) {
        if (view) dlg_util::showMessageDialog(l.error(), l.createAsAliasFailedMsg());
        co_return;
    }
    // The panel is found by its index, not through the view, so the new tab is opened even if the
    // view has gone meanwhile. Spaces in its name become underscores: "my docs" gives "my_docs".
    if (ExplorerPanelView* panel = ExplorerPanelView::panelAt(panelIndex))
        panel->addTab(QString(name).replace(QLatin1Char(' '), QLatin1Char('_')), {.remoteType = QStringLiteral("alias")});
    if (dialog) dialog->close();
}
}  // namespace

// One shared instance, built on the first call and returned by reference so that it can be
// assigned to.
Hooks& hooks() {
    static Hooks h;
    return h;
}

// For remote "drive" and folder "My Docs (1)" a remote tab gives "drive_MyDocs1" and a local tab
// "MyDocs1". Letters outside ASCII are dropped too, so the result can be empty.
QString defaultAliasName(bool localTab, const FileItem& folder) {
    const QString raw = localTab ? folder.Name : folder.Remote.value_or(QString()) + QLatin1Char('_') + folder.Name;
    QString out;
    for (const QChar c : raw)
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-') ||
            c == QLatin1Char('.'))
            out += c;
    return out;
}

// The dialog is returned already open and deletes itself when closed, so a caller must not keep
// the plain pointer beyond that.
QDialog* showCreateAliasDialog(ExplorerView* view, const QString& defaultName) {
    const AppLocalizations& l = AppLocalizations::of(view);
    const AppTheme& theme = app_theme::current();
    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(l.createAsAlias());
    heading->setObjectName(QStringLiteral("dialogTitle"));
    QFont big = heading->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    heading->setFont(big);
    titleRow->addWidget(heading, 1);

    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    auto* fieldColumn = new QVBoxLayout;
    auto* label = new QLabel(l.aliasName() + QStringLiteral(" *"));
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("aliasNameField"));
    field->setMinimumWidth(320);
    // Only the characters a remote name may hold, at most 80 typed (a longer default stays as it is).
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_.\\-]{0,80}")), field));
    field->setText(defaultName);
    auto* allowed = new QLabel(l.allowedCharacters());
    allowed->setObjectName(QStringLiteral("allowedCharacters"));
    QFont small = allowed->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    allowed->setFont(small);
    fieldColumn->addWidget(label);
    fieldColumn->addWidget(field);
    fieldColumn->addWidget(allowed, 0, Qt::AlignRight);
    row->addLayout(fieldColumn, 1);

    QPointer<ExplorerView> v(view);
    // The create button has to exist before the dialog that contains it. Its callback therefore
    // shares this holder, which is filled once the dialog is built.
    auto holder = std::make_shared<QPointer<QDialog>>();
    auto* create = new CustomFilledButton(l.create(), [v, holder, field] {
        task::startDetached(createAlias(v, *holder, field->text()), "create alias");
    });
    create->setObjectName(QStringLiteral("createAliasButton"));
    row->addWidget(create, 0, Qt::AlignVCenter);

    auto* dialog = new CustomDialog(title, content, {}, std::nullopt, view->window());
    *holder = dialog;
    dialog->setObjectName(QStringLiteral("createAliasDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Added to the title row last, because its callback needs the finished dialog.
    auto* close = new CustomIconButton(closeIcon(theme.colors.onSurface), {.onTap = [dialog] { dialog->close(); }});
    close->setObjectName(QStringLiteral("closeAliasDialog"));
    titleRow->addWidget(close, 0, Qt::AlignTop);
    dialog->open();
    // Focus is set on the next turn of the event loop, after open() has shown the dialog. With the
    // field as context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    return dialog;
}

// Both places must already have a layout. The kind of tab is read once here, so the buttons do not
// follow a later change of the root items.
void addTo(ExplorerView* view, QWidget* aliasPlace, QWidget* buttonsPlace) {
    const bool local = isLocalTab(view);
    const bool alias = isAliasTab(view);
    QPointer<ExplorerView> v(view);

    // the alias button, inside the path box
    CustomIconButton* aliasButton;
    // In an alias tab the button is only an indicator: disabled, without tooltip or callback, and
    // in the secondary colour when the selected folder carries a remote name.
    if (alias) {
        const FileItemRef f = view->selectedFolder();
        const bool named = f && f->Remote && !f->Remote->isEmpty();
        aliasButton = iconButton(explorer_icons::Glyph::alias, {}, "aliasButton", true, {},
                                 named ? app_theme::current().colors.secondary : QColor());
    } else {
        aliasButton = iconButton(explorer_icons::Glyph::alias, &AppLocalizations::createAsAlias, "aliasButton", false, [v, local] {
            if (!v || !v->selectedFolder()) return;
            usage_event::log("click_show_create_alias");
            showCreateAliasDialog(v, defaultAliasName(local, *v->selectedFolder()));
        });
    }
    aliasPlace->layout()->addWidget(aliasButton);

    QLayout* end = buttonsPlace->layout();
    // A local tab gets the reload button alone. An alias tab keeps the mount button, but disabled
    // and with a tooltip that says why.
    if (!local) {
        if (alias)
            end->addWidget(iconButton(explorer_icons::Glyph::mount, &AppLocalizations::cannotMountAliasRemote, "mountButton", true, {}));
        else
            end->addWidget(iconButton(explorer_icons::Glyph::mount, &AppLocalizations::mount, "mountButton", false, [v] {
                if (!v) return;
                usage_event::log("click_mount");
                MountDialog::show(v, v->config().panelIndex);
            }));
        // The hook is tested here to decide whether the button exists, and again at the tap
        // because it can be reassigned in between. The inner callback tests the view once more, as
        // saving may finish after the tab has closed.
        if (hooks().editRemote)
            end->addWidget(iconButton(explorer_icons::Glyph::edit, &AppLocalizations::editRemote, "editRemoteButton", false, [v] {
                if (!v || !v->selectedFolder() || !hooks().editRemote) return;
                usage_event::log("click_edit_remote");
                hooks().editRemote(v, v->selectedFolder()->Remote.value_or(QString()), [v] {
                    if (v && v->selectedFolder() && v->actions().onReload) v->actions().onReload(v->selectedFolder());
                });
            }));
    }
    end->addWidget(iconButton(explorer_icons::Glyph::reload, &AppLocalizations::reload, "reloadButton", false, [v] {
        if (!v) return;
        // The overlay goes even when there is no selected folder or reload action; the test below
        // guards only the reload itself.
        v->_removeOverlay();
        usage_event::log("click_reload");
        if (v->selectedFolder() && v->actions().onReload) v->actions().onReload(v->selectedFolder());
    }));
}
}  // namespace path_row_buttons
