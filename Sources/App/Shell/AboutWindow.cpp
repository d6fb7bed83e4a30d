/*
 * Lays out a fixed-width window with two cards of label rows. The upper card is filled once, in
 * the constructor, from the build stamp; the lower one is rewritten by refresh from whatever the
 * updater holds at that moment. The updater's two change signals lead to refresh, which the
 * constructor also calls once so that the labels have text before the first answer. Showing the
 * window asks the updater for the newest manifest, and the outcome is read on a later refresh, not
 * returned. The updater is held by reference and must outlive the window.
 */
#include "Shell/AboutWindow.h"

#include "Commands/BuildStamp.h"
#include "Kit/CorvaneCard.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/Typography.h"
#include "Kit/WindowPlacement.h"
#include "Localization/LocalizedText.h"
#include "Shell/CorvaneWindowBackground.h"
#include "Update/BuildComparison.h"
#include "Update/CorvaneUpdateController.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The two cards: the surface colour with a hairline edge.
class AboutCard : public CorvaneCard {
public:
    explicit AboutCard(QWidget* parent) : CorvaneCard(8, parent) {}

protected:
    // A repaint is enough for a theme change, since cardFill and cardBorder look their colours up
    // from the dark flag on each call.
    void applyTheme(bool) override { update(); }
    QColor cardFill(bool dark) const override {
        return CorvaneTheme::color(CorvaneTheme::Colour::surface, dark);
    }
    QColor cardBorder(bool dark) const override {
        return CorvaneTheme::color(CorvaneTheme::Colour::border, dark);
    }
};

QString text(const char* key, const QStringList& arguments = {}) {
    return localizedText(QString::fromLatin1(key), QStringLiteral("App"), arguments);
}

} // namespace

AboutWindow::AboutWindow(CorvaneUpdateController& updater, QWidget* parent)
    : QWidget(parent, Qt::Window), m_updater(updater) {
    setObjectName(QStringLiteral("aboutWindow"));
    keepWindowWithinScreen(this);
    setWindowTitle(text("about.title"));
    // Closing destroys the window, so a pointer kept elsewhere has to notice that it has gone.
    setAttribute(Qt::WA_DeleteOnClose);
    // Kept out of the layout so that it covers the margins too; resizeEvent gives it its size.
    m_background = new CorvaneWindowBackground(this);
    m_background->lower();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(18);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(QIcon(QStringLiteral(":/corvane/app/corvane.svg")).pixmap(76, 76));
    icon->setFixedSize(76, 76);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    auto* names = new QVBoxLayout;
    names->setSpacing(6);
    auto* name = new QLabel(QStringLiteral("Corvane"), this);
    name->setObjectName(QStringLiteral("aboutName"));
    name->setFont(Typography::font(20, Typography::Weight::bold));
    name->setAlignment(Qt::AlignHCenter);
    names->addWidget(name);
    auto* version = new QLabel(versionText(), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setFont(Typography::font(12));
    version->setAlignment(Qt::AlignHCenter);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    names->addWidget(version);
    layout->addLayout(names);

    // Hands back the card's grid, which is all the rows need. Column 1 has the only stretch, so
    // values take the width that the titles leave.
    auto makeCard = [this, layout] {
        auto* card = new AboutCard(this);
        auto* grid = new QGridLayout(card);
        grid->setContentsMargins(14, 14, 14, 14);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(10);
        grid->setColumnMinimumWidth(0, 72);
        grid->setColumnStretch(1, 1);
        layout->addWidget(card);
        return grid;
    };
    QGridLayout* build = makeCard();
    addRow(build, 0, QStringLiteral("about.build"), QStringLiteral("aboutBuild"))->setText(buildNumber());
    addRow(build, 1, QStringLiteral("about.commit"), QStringLiteral("aboutCommit"))->setText(buildCommit());
    addRow(build, 2, QStringLiteral("about.branch"), QStringLiteral("aboutBranch"))->setText(buildBranch());
    addRow(build, 3, QStringLiteral("about.builtAt"), QStringLiteral("aboutBuiltAt"))
        ->setText(buildTimestamp());
    QGridLayout* latest = makeCard();
    // The lower card's value labels are kept as members because refresh writes them again; those
    // of the upper card never change.
    m_latestBuild =
        addRow(latest, 0, QStringLiteral("about.latestBuild"), QStringLiteral("aboutLatestBuild"));
    m_latestBuiltAt =
        addRow(latest, 1, QStringLiteral("about.latestBuiltAt"), QStringLiteral("aboutLatestBuiltAt"));
    m_updateStatus =
        addRow(latest, 2, QStringLiteral("about.updateStatus"), QStringLiteral("aboutUpdateStatus"));
    m_checkedAt = addRow(latest, 3, QStringLiteral("about.checkedAt"), QStringLiteral("aboutCheckedAt"));
    // addRow returns only the value label, so the title is fetched back from its cell. Row 3 and
    // column 0 must match the addRow call above, because itemAtPosition gives null for an empty
    // cell.
    m_checkedAtTitle = qobject_cast<QLabel*>(latest->itemAtPosition(3, 0)->widget());

    // The same 460 is used in refresh to work out the height, so the two must change together.
    setFixedWidth(460);
    connect(&m_updater, &CorvaneUpdateController::latestChanged, this, &AboutWindow::refresh);
    connect(&m_updater, &CorvaneUpdateController::statusChanged, this, &AboutWindow::refresh);
    refresh();
}

// Adds a title and an empty value label in one row and returns the value for the caller to fill.
// The title's text also serves as the value's accessible name, so a screen reader can tell what a
// bare number or hash belongs to.
QLabel* AboutWindow::addRow(QGridLayout* card, int row, const QString& titleKey, const QString& objectName) {
    auto* title = new QLabel(localizedText(titleKey), this);
    title->setFont(Typography::font(10.5, Typography::Weight::semibold));
    title->setStyleSheet(
        QStringLiteral("color: %1;").arg(CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this).name()));
    title->setMinimumWidth(72);
    auto* value = new QLabel(this);
    value->setObjectName(objectName);
    value->setFont(Typography::monospaced(11));
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value->setAccessibleName(title->text());
    card->addWidget(title, row, 0, Qt::AlignLeft | Qt::AlignTop);
    card->addWidget(value, row, 1, Qt::AlignTop);
    return value;
}

// An empty application version is shown as "dev".
QString AboutWindow::versionText() {
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral("dev");
    // A Linux program carries one version; there is no separate bundle build to show beside it.
    return text("about.version", {version});
}

QString AboutWindow::checkedAtText(const QDateTime& time) {
    // The offset is read from the converted time, so it is the one in force on that date, daylight
    // saving included.
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    // The sign is dropped here and written separately, which keeps the quotient and remainder
    // positive. An offset of -12600 seconds gives 210 minutes, then 3 and 30, and so "GMT-03:30".
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" GMT%1%2:%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Rewrites the whole lower card from the updater, so it can run at any time and any number of
// times.
void AboutWindow::refresh() {
    const auto& manifest = m_updater.latestManifest();
    m_latestBuild->setText(manifest ? manifest->build : text("about.latestLoading"));
    m_latestBuiltAt->setText(manifest && manifest->builtAt ? *manifest->builtAt : QStringLiteral("-"));
    // The order decides what is said: a failed check comes before everything, even if a manifest
    // is held as well; then a missing manifest reads as loading; only with a manifest and no error
    // are the builds compared.
    if (const auto& error = m_updater.lastCheckError())
        m_updateStatus->setText(text("about.latestFailed", {*error}));
    else if (!manifest)
        m_updateStatus->setText(text("about.latestLoading"));
    else if (isUpdateNewer(*manifest, m_updater.currentBuild(), m_updater.currentVersion()))
        m_updateStatus->setText(text("about.updateAvailable"));
    else
        m_updateStatus->setText(text("about.updateCurrent"));
    // Title and value are hidden together until a check time exists, so no empty row is shown.
    const auto checkedAt = m_updater.lastCheckedAt();
    m_checkedAtTitle->setVisible(checkedAt.has_value());
    m_checkedAt->setVisible(checkedAt.has_value());
    if (checkedAt)
        m_checkedAt->setText(checkedAtText(*checkedAt));
    // Wrapped values (a long failure) make the window taller rather than being cut.
    const int needed = layout()->totalHeightForWidth(460);
    // A layout with no height that depends on width answers -1, and then the size hint is used.
    setMinimumHeight(needed > 0 ? needed : sizeHint().height());
    // The window only grows here; a shorter text later leaves its height as it is.
    if (height() < minimumHeight())
        resize(460, minimumHeight());
}

void AboutWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every showing asks again, whatever the automatic-check setting says.
    m_updater.refreshLatestManifest();
}

void AboutWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_background->setGeometry(rect());
}

} // namespace corvane
