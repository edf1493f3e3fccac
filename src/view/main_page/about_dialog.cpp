/*
 * Builds and shows a frameless About dialog and two notices, one on the sync engine and its
 * licence, one on the UI toolkit. showAboutDialog builds the main dialog and passes it to present,
 * which runs it in a detached task. The two links in its body build a notice and present it with
 * the main dialog as context. Links carry short keys rather than addresses: a click runs the
 * callback given to linkLabel, which opens a notice or passes an address to url_launcher. Link and
 * band colours are fixed when a dialog is built, while the frame and the banner ask the theme
 * again at each paint.
 */
#include "view/main_page/about_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/task.h"
#include "controller/usage_data_collector.h"
#include "l10n/app_localizations.h"
#include "model/global.h"
#include "util/ui/dlg_util.h"
#include "util/ui/url_launcher.h"
#include "view/components/app_icon.h"
#include "view/components/app_theme.h"
#include "view/components/custom_buttons.h"
#include "view/components/font_util.h"
#include "view/main_page/menu_icons.h"
#include "view/components/usage_event.h"

namespace {
// The licence is held as three paragraphs because the engine notice joins them with HTML line
// breaks. Adjacent literals join with nothing between them, so the space that ends a piece is what
// keeps two words apart. The text is raw and holds quotation marks, so it has to be escaped before
// it goes into a rich text label.
const char* const kMitPermission =
    "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated "
    "documentation files (the \"Software\"), to deal in the Software without restriction, including without "
    "limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the "
    "Software, and to permit persons to whom the Software is furnished to do so, subject to the following "
    "conditions:";
const char* const kMitNotice =
    "The above copyright notice and this permission notice shall be included in all copies or substantial portions "
    "of the Software.";
const char* const kMitDisclaimer =
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT "
    "LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT "
    "SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN "
    "ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR "
    "OTHER DEALINGS IN THE SOFTWARE.";

// Returns an anchor in the theme's primary colour as it is at the time of the call. The text is
// escaped here, so pass it raw; href is inserted as given and must not contain a quotation mark.
// The three values go in through one arg call, so a "%1" inside a translated text is not taken for
// a placeholder.
QString link(const QString& href, const QString& text) {
    const QColor c = app_theme::current().colors.primary;
    return QStringLiteral("<a href=\"%1\" style=\"color:%2;\">%3</a>").arg(href, c.name(), text.toHtmlEscaped());
}

// `text` as rich text, with `placeholder` made the link `linkHtml` (a catalogue text that holds a link).
QString withLink(const QString& text, const QString& placeholder, const QString& linkHtml) {
    // The text is escaped before the link goes in, since escaping afterwards would turn the
    // anchor's own markup into visible characters. The placeholder is escaped as well so that it
    // still matches; braces pass through unchanged, so "{link}" is found as "{link}". If the text
    // lacks the placeholder, the result has no link.
    return text.toHtmlEscaped().replace(placeholder.toHtmlEscaped(), linkHtml);
}

// A text with links; a click on one runs `onLink` with its address instead of opening it.
QLabel* linkLabel(const QString& html, const char* objectName, std::function<void(const QString&)> onLink) {
    auto* label = new QLabel(html);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // With external opening switched on, QLabel would open the address itself and not emit
    // linkActivated, so onLink would never run.
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setCursor(Qt::PointingHandCursor);
    label->setFont(font_util::textFont(10));
    // The callback is moved into the connection, whose context is the label, so it is released
    // with the label and cannot run after it.
    QObject::connect(label, &QLabel::linkActivated, label, [cb = std::move(onLink)](const QString& href) { cb(href); });
    return label;
}

// Unlike linkLabel this leaves the text format on Qt's automatic detection, so a text that looks
// like HTML would be rendered as HTML. Wrapping is on by default; a caller that needs a single
// line turns it off afterwards.
QLabel* plain(const QString& text, const char* objectName, qreal size = 10, QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(objectName));
    label->setWordWrap(true);
    label->setFont(font_util::textFont(size, weight));
    return label;
}

// The rounded frame of the three views, on the surface colour.
class AboutFrame : public QDialog {
public:
    AboutFrame() {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        // Without a translucent window the area outside the rounded corners would be filled as a
        // square. In exchange nothing is painted behind the content except what paintEvent draws.
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorRoles& c = app_theme::current().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.primary, 1));
        p.setBrush(c.surface);
        // The one pixel pen is centred on the outline, so the rectangle is drawn in by half a
        // pixel. At a width of 100 the outline runs from 0.5 to 99.5 and the stroke covers 0 to 1
        // and 99 to 100; without the inset half of it would be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

// The product banner of the brightness: the application icon and the product name in the text colour.
class Banner : public QWidget {
public:
    Banner() {
        const bool dark = app_theme::isDark();
        setObjectName(QStringLiteral("aboutBanner"));
        setProperty("image", dark ? QStringLiteral("assets/images/app_banner_darkmode.png")
                                  : QStringLiteral("assets/images/app_banner.png"));
        // The drawing in paintEvent uses fixed positions that depend on this size: the 32 pixel
        // icon starts at y 4, which centres it in the height of 40, and the name starts at x 40,
        // leaving a gap of 8 after the icon and 110 for the text.
        setFixedSize(150, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawPixmap(QRect(0, 4, 32, 32), app_icon::pixmap(64));
        p.setPen(app_theme::isDark() ? QColor(Qt::white) : QColor(0x1A, 0x23, 0x3A));
        p.setFont(font_util::textFont(16, QFont::Bold));
        p.drawText(QRect(40, 0, width() - 40, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Tidewell"));
    }
};

// A vertically scrolling panel, aligned to the left, around `content`.
QScrollArea* scrolling(QWidget* content, int width, int maxHeight) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport, so that wrapping labels break their lines
    // there. This matters because the horizontal scroll bar is off and anything wider would be out
    // of reach.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    area->setFixedWidth(width);
    area->setMaximumHeight(maxHeight);
    // The selector reaches the viewport and the content widget but not widgets nested deeper, so
    // the frame's surface shows through while the licence box keeps its own background.
    area->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    return area;
}

// The pointers are passed to the coroutine as arguments and not captured: parameters are copied
// into the coroutine's frame, whereas the lambda object is gone once this function returns.
void present(QDialog* dialog, QWidget* context) {
    auto run = [](QDialog* d, QWidget* c) -> QCoro::Task<void> { co_await dlg_util::present(d, c, true); };
    task::startDetached(run(dialog, context), "about dialog");
}

// One of the two notices: a header, a scrolling body and a Close button at the right.
QDialog* notice(const QString& header, QWidget* body, const char* objectName) {
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    auto* dialog = new AboutFrame;
    dialog->setObjectName(QLatin1String(objectName));
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    outer->addWidget(plain(header, "noticeHeader", 14, QFont::Medium));
    // The stretch gives the body spare height, up to its maximum of 460. Its fixed width sets that
    // of the notice: 620 plus the side margins of 24 makes 668.
    outer->addWidget(scrolling(body, 620, 460), 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = makeTextButton(l10n.close(), [dialog] { dialog->reject(); });
    close->setObjectName(QStringLiteral("noticeCloseButton"));
    row->addWidget(close);
    outer->addLayout(row);
    return dialog;
}
}  // namespace

// Click callbacks take their targets from these functions, so a target is changed here and not in
// the links. The rights holder's address is also printed as the link text in the licence box.
QString TidewellAboutDialog::eulaAddress() { return QStringLiteral("https://tidewell.app/src/eula.html"); }
QString TidewellAboutDialog::engineDownloadsAddress() { return QStringLiteral("https://rclone.org/downloads/"); }
QString TidewellAboutDialog::engineRightsHolderAddress() { return QStringLiteral("https://www.craig-wood.com/nick/"); }
QString TidewellAboutDialog::toolkitDocsAddress() { return QStringLiteral("https://doc.qt.io"); }
QString TidewellAboutDialog::toolkitLicensesAddress() { return QStringLiteral("https://doc.qt.io/qt-6/licensing.html"); }

void TidewellAboutDialog::showAboutDialog(QWidget* context) { present(_buildMainAboutDialog(context), context); }

QDialog* TidewellAboutDialog::_buildMainAboutDialog(QWidget*) {
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    auto* dialog = new AboutFrame;
    dialog->setObjectName(QStringLiteral("aboutDialog"));
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(24, 18, 18, 12);
    col->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new Banner);
    QLabel* versionLine = plain(l10n.version() + QLatin1Char(' ') + Global::version(), "versionLine");
    // Wrapping is turned off again so that the version stays on one line beside the banner.
    versionLine->setWordWrap(false);
    header->addWidget(versionLine, 0, Qt::AlignVCenter);
    header->addStretch(1);
    auto* cross = new CustomIconButton(menu_icons::icon(menu_icons::Glyph::close),
                                       CustomIconButton::Options{.onTap = [dialog] { dialog->reject(); }});
    cross->setObjectName(QStringLiteral("aboutCrossButton"));
    header->addWidget(cross, 0, Qt::AlignTop);
    col->addLayout(header);
    col->addWidget(plain(l10n.aboutRightsNotice(), "rightsNotice"));
    // The notice gets this dialog as its context and the dialog stays open beneath it. Capturing
    // the raw pointer works because the label ends up a child of the dialog, so the callback
    // cannot outlive it.
    col->addWidget(linkLabel(link(QStringLiteral("engine"), l10n.aboutRclone()), "aboutRcloneLink",
                             [dialog](const QString&) { present(_buildAboutRcloneDialog(dialog), dialog); }));
    col->addWidget(linkLabel(link(QStringLiteral("toolkit"), l10n.aboutToolkit(toolkitName())), "aboutToolkitLink",
                             [dialog](const QString&) { present(_buildAboutToolkitDialog(dialog), dialog); }));
    col->addStretch(1);
    outer->addWidget(scrolling(content, 460, 360), 1);

    // the bottom band in the primary colour
    auto* band = new QWidget;
    band->setObjectName(QStringLiteral("aboutBottomBand"));
    // A plain child widget does not fill its background by itself; this makes it paint the
    // palette's Window colour set below. The band sits outside the scroll area, so the licence
    // link and the Close button stay in view while the content scrolls.
    band->setAutoFillBackground(true);
    QPalette pal = band->palette();
    pal.setColor(QPalette::Window, app_theme::current().colors.primary);
    band->setPalette(pal);
    auto* bandCol = new QVBoxLayout(band);
    bandCol->setContentsMargins(16, 8, 16, 12);
    // The anchor is written out here because link() would colour it with the primary colour, which
    // is also the band's background, and the text would vanish into it.
    auto* eula = linkLabel(QStringLiteral("<a href=\"eula\" style=\"color:%1;\">%2</a>")
                               .arg(app_theme::current().colors.onPrimary.name(), l10n.endUserLicenseAgreement().toHtmlEscaped()),
                           "eulaLink", [](const QString&) { url_launcher::launchDetached(eulaAddress()); });
    // On one line, whole: a wrapping label at the band's right edge would be squeezed and cut.
    eula->setWordWrap(false);
    bandCol->addWidget(eula, 0, Qt::AlignRight);
    auto* close = new CustomFilledButton(l10n.close(), [dialog] { dialog->reject(); });
    close->setObjectName(QStringLiteral("aboutCloseButton"));
    bandCol->addWidget(close, 0, Qt::AlignHCenter);
    outer->addWidget(band);
    return dialog;
}

QDialog* TidewellAboutDialog::_buildAboutRcloneDialog(QWidget*) {
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    // The marker is passed to the catalogue text as its argument, so the sentence comes back with
    // the marker wherever the language puts it, and withLink then swaps it for the anchor.
    const QString homePage = QStringLiteral("{homePage}");
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 8, 0);
    col->setSpacing(8);
    col->addWidget(linkLabel(withLink(l10n.aboutRcloneDistribution(homePage), homePage,
                                      link(QStringLiteral("downloads"), l10n.rcloneHomePage())),
                             "engineDistribution", [](const QString&) { url_launcher::launchDetached(engineDownloadsAddress()); }));
    col->addWidget(plain(l10n.rcloneLicensedUnderMit() + QStringLiteral("\n\n"), "engineLicenseIntro"));
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("licenseBox"));
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, app_theme::current().colors.surfaceContainer);
    box->setPalette(pal);
    auto* boxCol = new QVBoxLayout(box);
    boxCol->setContentsMargins(12, 12, 12, 12);
    // The engine's rights line and the licence stay in the licence's own words in every language.
    const QString text = QStringLiteral("Copyright (C) 2012 by Nick Craig-Wood ") +
                         link(QStringLiteral("holder"), engineRightsHolderAddress()) + QStringLiteral("<br><br>") +
                         QString::fromUtf8(kMitPermission).toHtmlEscaped() + QStringLiteral("<br><br>") +
                         QString::fromUtf8(kMitNotice).toHtmlEscaped() + QStringLiteral("<br><br>") +
                         QString::fromUtf8(kMitDisclaimer).toHtmlEscaped();
    // The paragraphs are separated by HTML breaks because rich text folds plain newlines into
    // spaces. The single anchor in this text is the rights holder's, so the callback can ignore
    // the key it receives.
    boxCol->addWidget(linkLabel(text, "engineLicense", [](const QString&) {
        url_launcher::launchDetached(engineRightsHolderAddress());
    }));
    col->addWidget(box);
    col->addStretch(1);
    return notice(l10n.aboutRclone(), body, "aboutRcloneDialog");
}

QDialog* TidewellAboutDialog::_buildAboutToolkitDialog(QWidget*) {
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    const QString docs = QStringLiteral("{link}");
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 8, 0);
    col->setSpacing(10);
    col->addWidget(linkLabel(withLink(l10n.aboutToolkitUsage(docs), docs, link(QStringLiteral("docs"), toolkitDocsAddress())),
                             "toolkitDocs", [](const QString&) {
                                 // The event name is built from the lower-cased toolkit name, so
                                 // "Qt" would give "click_view_qt_docs"; renaming the toolkit
                                 // changes the event too. It is logged before the launch, so the
                                 // click is recorded whether or not the page opens.
                                 usage_event::log(QStringLiteral("click_view_") + toolkitName().toLower() + QStringLiteral("_docs"));
                                 url_launcher::launchDetached(toolkitDocsAddress());
                             }));
    col->addWidget(linkLabel(link(QStringLiteral("licenses"), l10n.viewLicenses()), "toolkitLicenses",
                             [](const QString&) {
                                 usage_event::log(QStringLiteral("click_view_licenses"));
                                 url_launcher::launchDetached(toolkitLicensesAddress());
                             }));
    col->addStretch(1);
    return notice(l10n.aboutToolkit(toolkitName()), body, "aboutToolkitDialog");
}
