/*
 * Builds the settings page and keeps its controls and the settings store in step both ways. Each
 * panel builder creates its controls and connects their edits directly to the matching keys, so
 * there is no apply step. The store's changed signal runs loadFromStore, which shows the stored
 * values again, with m_loading marking that pass so that displaying a value does not write it. The
 * update panel instead follows the update controller through refreshUpdateState. Both refresh
 * methods use the controls without a null check, so the panels have to be built before either
 * runs.
 */
#include "Shell/SettingsWindow.h"

#include "Claude/ClaudeSettings.h"
#include "Codex/CodexSettings.h"
#include "Kit/CorvaneFormField.h"
#include "Kit/CorvanePanel.h"
#include "Kit/CorvanePill.h"
#include "Kit/CorvaneSectionHeader.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/FocusedWheel.h"
#include "Kit/WindowPlacement.h"
#include "Localization/LocalizedText.h"
#include "Platform/SettingsStore.h"
#include "Shell/CorvaneWindowBackground.h"
#include "Shell/ShellSettings.h"
#include "Shell/UpdateStatusTexts.h"
#include "Update/CorvaneUpdateController.h"
#include "Update/UpdateSettings.h"
#include "Vocabulary/CodexSandboxMode.h"
#include "Vocabulary/VocabularySettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

// Shorthand for this window's own lookups in the "App" table. The key is read as Latin-1, so it
// has to stay plain ASCII like the ones used here.
QString text(const char* key, const QStringList& arguments = {}) {
    return localizedText(QString::fromLatin1(key), QStringLiteral("App"), arguments);
}

// Whole seconds the slider can reach. They bound the control and not the store: a stored value
// outside them is still read, and its pill shows it unclamped.
constexpr int pollingMinimum = 2;
constexpr int pollingMaximum = 20;

// A panel: a column of a section header and the rows after it, on the shared panel card.
QWidget* panel(QWidget* parent, CorvaneSectionHeader* header, const QList<QWidget*>& rows) {
    // Created without a parent on purpose of the layout: adding the header and rows to the column
    // moves them under this widget, even rows that were first made as children of the window.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(header);
    for (QWidget* row : rows)
        column->addWidget(row);
    return new CorvanePanel(content, 1.0, 18, parent);
}

// The stored user ID may be a JSON string or a number, and both have to fit a text field. Nothing
// stored, or another JSON type such as a bool or an object, gives an empty text.
QString allowedUserText(const std::optional<QJsonValue>& value) {
    if (!value)
        return {};
    if (value->isString())
        return value->toString();
    // Through an integer, because QString::number on a double keeps six significant digits by
    // default: 123456789 would read 1.23457e+08 instead of 123456789.
    if (value->isDouble())
        return QString::number(qint64(value->toDouble()));
    return {};
}

// The order is the combo box's order. The box is filled from this list, a picked index is turned
// back into a mode through it, and loadFromStore finds the index with indexOf, so all three stay
// matched as long as they share it.
const QList<CodexSandboxMode> sandboxModes{CodexSandboxMode::readOnly, CodexSandboxMode::workspaceWrite,
                                           CodexSandboxMode::dangerFullAccess};

} // namespace

// Cuts the fraction off instead of rounding: 5.0 and 5.9 both read "5s". NaN, infinity and
// magnitudes from 1e15 up read "—s", which also keeps the conversion to qint64 within its range.
QString SettingsWindow::pollingIntervalText(double seconds) {
    if (!std::isfinite(seconds) || std::abs(seconds) >= 1e15)
        return QStringLiteral("—s");
    return QString::number(qint64(std::trunc(seconds))) + QLatin1Char('s');
}

// Both references are borrowed and must outlive the window. The window deletes itself on close, so
// it has to be created with new and a pointer kept elsewhere needs to notice its end. The
// connections to the store and the controller use the window as receiver, so they end with it.
SettingsWindow::SettingsWindow(SettingsStore& settings, CorvaneUpdateController& updater, QWidget* parent)
    : QWidget(parent, Qt::Window), m_settings(settings), m_updater(updater) {
    setObjectName(QStringLiteral("settingsWindow"));
    keepWindowWithinScreen(this);
    setWindowTitle(text("settings.title"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(minimumWidth, minimumHeight);
    m_background = new CorvaneWindowBackground(this);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    // The page takes the viewport's width, which is why the horizontal bar can stay off. The
    // vertical bar is always shown, so the width does not jump when the page grows, for instance
    // when the update status wraps onto another line.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The viewport lies between the page and the background widget, so a fill of its own would
    // hide the background.
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addWidget(new CorvaneSectionHeader(text("settings.eyebrow"), text("settings.title"),
                                               text("settings.subtitle"), content));
    column->addWidget(buildTelegramPanel());
    column->addWidget(buildUpdatesPanel());
    column->addWidget(buildCodexPanel());
    column->addWidget(buildClaudePanel());
    column->addSpacing(20);
    // Takes up spare height in a tall window, so the panels keep their natural height at the top.
    column->addStretch(1);
    scroll->setWidget(content);
    // After setWidget, which makes the page opaque in the palette's flat window colour: the themed
    // background shows through, as in the About window.
    content->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    resize(minimumWidth, 720);

    // Every control writes its key as it changes, so a close from the keyboard loses nothing: Escape and
    // Ctrl+W close it as they close a desktop's settings windows.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
    // Opened to be filled in: the keyboard starts in the first field.
    m_botToken->setFocus(Qt::OtherFocusReason);

    // The first fill comes after the controls exist and before the signals are connected; from
    // then on the signals repeat it. The window is not shown yet, so the bot token field does not
    // have the keyboard focus that would make loadFromStore pass over it.
    loadFromStore();
    refreshUpdateState();
    connect(&m_settings, &SettingsStore::changed, this, [this] { loadFromStore(); });
    connect(&m_updater, &CorvaneUpdateController::statusChanged, this, &SettingsWindow::refreshUpdateState);
    connect(&m_updater, &CorvaneUpdateController::latestChanged, this, &SettingsWindow::refreshUpdateState);
}

// The placeholder text doubles as the accessible name, so a screen reader can still name the field
// once typed text has replaced the placeholder.
QLineEdit* SettingsWindow::textField(const QString& objectName, const QString& placeholderKey) {
    auto* field = new QLineEdit(this);
    field->setObjectName(objectName);
    field->setPlaceholderText(localizedText(placeholderKey));
    field->setAccessibleName(localizedText(placeholderKey));
    field->setClearButtonEnabled(false);
    return field;
}

// Leaves the box unchecked and unconnected; the panel builder wires its click and loadFromStore
// sets its state.
QCheckBox* SettingsWindow::toggle(const QString& objectName, const QString& labelKey) {
    auto* box = new QCheckBox(localizedText(labelKey), this);
    box->setObjectName(objectName);
    return box;
}

QWidget* SettingsWindow::buildTelegramPanel() {
    m_botToken = textField(QStringLiteral("telegramBotToken"), QStringLiteral("settings.botToken"));
    // The token stays masked: it is the bot's password.
    m_botToken->setEchoMode(QLineEdit::Password);
    m_chatID = textField(QStringLiteral("telegramChatID"), QStringLiteral("settings.chatID"));
    m_botUsername = textField(QStringLiteral("telegramBotUsername"), QStringLiteral("settings.botUsername"));
    m_allowedUserID =
        textField(QStringLiteral("telegramAllowedUserID"), QStringLiteral("settings.allowedUserID"));
    // Generic over the setting's type. The inner lambda copies the setting because it lives as
    // long as the connection, well past this function. textEdited reports typing and not setText,
    // so a reload does not come back through here; m_loading guards the same path.
    const auto writeText = [this](QLineEdit* field, const auto& setting) {
        connect(field, &QLineEdit::textEdited, this, [this, setting](const QString& value) {
            if (!m_loading)
                setting.write(m_settings, value);
        });
    };
    writeText(m_botToken, VocabularySettings::telegramBotToken);
    writeText(m_chatID, VocabularySettings::telegramChatID);
    writeText(m_botUsername, VocabularySettings::telegramBotUsername);
    // Wired apart from the others because this key holds a JSON value. Whatever is typed is stored
    // as a JSON string, so an ID that was stored as a number becomes a string at its first edit.
    connect(m_allowedUserID, &QLineEdit::textEdited, this, [this](const QString& value) {
        if (!m_loading)
            VocabularySettings::telegramAllowedUserID.write(m_settings, QJsonValue(value));
    });

    auto* polling = new QWidget(this);
    auto* row = new QHBoxLayout(polling);
    row->setContentsMargins(0, 0, 0, 0);
    m_pollingSlider = new QSlider(Qt::Horizontal, polling);
    m_pollingSlider->setObjectName(QStringLiteral("telegramPollingInterval"));
    m_pollingSlider->setAccessibleName(text("settings.pollingInterval"));
    m_pollingSlider->setRange(pollingMinimum, pollingMaximum);
    m_pollingSlider->setSingleStep(1);
    m_pollingSlider->setPageStep(1);
    // The slider sits on a scrolling page, where a wheel turn meant for the page could otherwise
    // change the interval in passing.
    takeWheelOnlyWhenFocused(m_pollingSlider);
    m_pollingPill =
        new CorvanePill(QString(), CorvaneTheme::color(CorvaneTheme::Colour::warning, this), false, polling);
    m_pollingPill->setObjectName(QStringLiteral("telegramPollingPill"));
    row->addWidget(m_pollingSlider, 1, Qt::AlignVCenter);
    row->addWidget(m_pollingPill, 0, Qt::AlignVCenter);
    // valueChanged also fires for setValue, unlike the text fields' textEdited, so the m_loading
    // check is essential here. Without it, loading a stored 30 would move the slider to 20 and
    // write 20 over it.
    connect(m_pollingSlider, &QSlider::valueChanged, this, [this](int value) {
        if (m_loading)
            return;
        // The pill is not touched here: it gets its new text from loadFromStore when the store
        // reports the change.
        VocabularySettings::telegramPollingIntervalSeconds.write(m_settings, double(value));
    });

    return panel(
        this,
        new CorvaneSectionHeader(text("settings.telegram.eyebrow"), text("settings.telegram.title"),
                                 text("settings.telegram.subtitle")),
        {new CorvaneFormField(text("settings.botToken"), text("settings.botToken.caption"), m_botToken),
         new CorvaneFormField(text("settings.chatID"), text("settings.chatID.caption"), m_chatID),
         new CorvaneFormField(text("settings.botUsername"), std::nullopt, m_botUsername),
         new CorvaneFormField(text("settings.allowedUserID"), std::nullopt, m_allowedUserID),
         new CorvaneFormField(text("settings.pollingInterval"), std::nullopt, polling)});
}

QWidget* SettingsWindow::buildUpdatesPanel() {
    m_autoCheck = toggle(QStringLiteral("autoUpdateChecks"), QStringLiteral("settings.update.autoCheck"));
    // clicked comes from the user and not from setChecked, so loading needs no m_loading check
    // here. The same holds for the other check boxes of this window.
    connect(m_autoCheck, &QCheckBox::clicked, this,
            [this](bool on) { UpdateSettings::autoUpdateChecksEnabled.write(m_settings, on); });
    auto* pills = new QWidget(this);
    auto* pillRow = new QHBoxLayout(pills);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->setSpacing(8);
    // Both pills start with an empty title and get their text in refreshUpdateState.
    m_versionPill =
        new CorvanePill(QString(), CorvaneTheme::color(CorvaneTheme::Colour::accent, this), false, pills);
    m_versionPill->setObjectName(QStringLiteral("updateVersionPill"));
    m_lastCheckedPill =
        new CorvanePill(QString(), CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this), false, pills);
    m_lastCheckedPill->setObjectName(QStringLiteral("updateLastCheckedPill"));
    pillRow->addWidget(m_versionPill);
    pillRow->addWidget(m_lastCheckedPill);
    pillRow->addStretch(1);
    m_updateStatus = new QLabel(this);
    m_updateStatus->setObjectName(QStringLiteral("updateStatus"));
    m_updateStatus->setWordWrap(true);
    // Lets the user select and copy the status line, for example to pass on an error text.
    m_updateStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);
    m_check = new QPushButton(text("settings.update.check"), buttons);
    m_check->setObjectName(QStringLiteral("updateCheck"));
    m_install = new QPushButton(text("settings.update.install"), buttons);
    m_install->setObjectName(QStringLiteral("updateInstall"));
    m_install->setDefault(true);
    buttonRow->addWidget(m_check);
    buttonRow->addWidget(m_install);
    buttonRow->addStretch(1);
    // The tasks belong to the controller: they go on when the window closes.
    connect(m_check, &QPushButton::clicked, this, [this] { m_updater.checkForUpdates(); });
    connect(m_install, &QPushButton::clicked, this, [this] { m_updater.installAvailableUpdate(); });
    return panel(this,
                 new CorvaneSectionHeader(text("settings.update.eyebrow"), text("settings.update.title"),
                                          text("settings.update.subtitle")),
                 {m_autoCheck, pills, m_updateStatus, buttons});
}

QWidget* SettingsWindow::buildCodexPanel() {
    m_codexExecutable =
        textField(QStringLiteral("codexExecutablePath"), QStringLiteral("settings.executablePath"));
    m_codexWorkspace = textField(QStringLiteral("codexDefaultWorkspace"),
                                 QStringLiteral("settings.defaultWorkspace.placeholder"));
    m_codexModel = textField(QStringLiteral("codexDefaultModel"), QStringLiteral("settings.defaultModel"));
    m_sandbox = new QComboBox(this);
    m_sandbox->setObjectName(QStringLiteral("codexDefaultSandbox"));
    m_sandbox->setAccessibleName(text("settings.defaultSandbox"));
    // The items show the mode's stored spelling, the same toString result that is written to the
    // store, and not a translated name.
    for (CodexSandboxMode mode : sandboxModes)
        m_sandbox->addItem(toString(mode));
    takeWheelOnlyWhenFocused(m_sandbox);
    m_codexSkipGit =
        toggle(QStringLiteral("codexSkipGitRepoCheck"), QStringLiteral("settings.codex.skipGit"));
    // The keys wired here are all text settings, so the type is spelled out. As in the Telegram
    // panel, the setting is copied into the connection.
    const auto writeText = [this](QLineEdit* field, const Setting<QString>& setting) {
        connect(field, &QLineEdit::textEdited, this, [this, setting](const QString& value) {
            if (!m_loading)
                setting.write(m_settings, value);
        });
    };
    writeText(m_codexExecutable, CodexSettings::executablePath);
    writeText(m_codexWorkspace, VocabularySettings::codexDefaultWorkspace);
    writeText(m_codexModel, ShellSettings::codexDefaultModel);
    // activated is sent when the user picks an item and not by setCurrentIndex, so showing the
    // stored mode does not write it back.
    connect(m_sandbox, &QComboBox::activated, this, [this](int index) {
        VocabularySettings::codexDefaultSandbox.write(m_settings, toString(sandboxModes.value(index)));
    });
    connect(m_codexSkipGit, &QCheckBox::clicked, this,
            [this](bool on) { VocabularySettings::codexSkipGitRepoCheck.write(m_settings, on); });
    return panel(this,
                 new CorvaneSectionHeader(text("settings.executor.eyebrow"), text("settings.codex.title"),
                                          text("settings.codex.subtitle")),
                 {new CorvaneFormField(text("settings.executablePath"),
                                       text("settings.executablePath.caption"), m_codexExecutable),
                  new CorvaneFormField(text("settings.defaultWorkspace"), std::nullopt, m_codexWorkspace),
                  new CorvaneFormField(text("settings.defaultModel"), std::nullopt, m_codexModel),
                  new CorvaneFormField(text("settings.defaultSandbox"), std::nullopt, m_sandbox),
                  m_codexSkipGit});
}

QWidget* SettingsWindow::buildClaudePanel() {
    m_claudeExecutable =
        textField(QStringLiteral("claudeExecutablePath"), QStringLiteral("settings.executablePath"));
    m_claudeModel = textField(QStringLiteral("claudeDefaultModel"), QStringLiteral("settings.defaultModel"));
    m_claudeSkipGit =
        toggle(QStringLiteral("claudeSkipGitRepoCheck"), QStringLiteral("settings.claude.skipGit"));
    // Follows the rule of the other text fields: each edit is written at once, with no check that
    // the path names a program.
    connect(m_claudeExecutable, &QLineEdit::textEdited, this, [this](const QString& value) {
        if (!m_loading)
            ClaudeSettings::executablePath.write(m_settings, value);
    });
    connect(m_claudeModel, &QLineEdit::textEdited, this, [this](const QString& value) {
        if (!m_loading)
            ShellSettings::claudeDefaultModel.write(m_settings, value);
    });
    // Claude has its own key for this check, so switching it leaves the Codex check box as it is.
    connect(m_claudeSkipGit, &QCheckBox::clicked, this,
            [this](bool on) { VocabularySettings::claudeSkipGitRepoCheck.write(m_settings, on); });
    return panel(this,
                 new CorvaneSectionHeader(text("settings.executor.eyebrow"), text("settings.claude.title"),
                                          text("settings.claude.subtitle")),
                 {new CorvaneFormField(text("settings.executablePath"),
                                       text("settings.claude.executable.caption"), m_claudeExecutable),
                  new CorvaneFormField(text("settings.defaultModel"), std::nullopt, m_claudeModel),
                  m_claudeSkipGit});
}

// Shows the store's values in the controls, at the start and again at each change of the store,
// including those this window caused. It must stay free of writes: m_loading is set for the whole
// pass, and an early return added in between would leave it set and silence the text fields and
// the slider.
void SettingsWindow::loadFromStore() {
    m_loading = true;
    // Leaves a field alone while the user types in it, since each keystroke is written and may
    // lead back here, and setText would throw the cursor to the end. An equal text is skipped for
    // the same reason. A field passed over is brought up to date by the next load that finds it
    // without focus.
    const auto show = [](QLineEdit* field, const QString& value) {
        if (!field->hasFocus() && field->text() != value)
            field->setText(value);
    };
    show(m_botToken, VocabularySettings::telegramBotToken.read(m_settings));
    show(m_chatID, VocabularySettings::telegramChatID.read(m_settings));
    show(m_botUsername, VocabularySettings::telegramBotUsername.read(m_settings));
    // Reads the raw stored value, because the key may hold a string or a number.
    show(m_allowedUserID, allowedUserText(VocabularySettings::telegramAllowedUserID.stored(m_settings)));
    const double polling = VocabularySettings::telegramPollingIntervalSeconds.read(m_settings);
    m_pollingPill->setTitle(pollingIntervalText(polling));
    // A handle being dragged is not moved under the pointer, and a value that is not finite leaves
    // the slider where it was. Otherwise the value is rounded and then clamped: 7.6 gives 8, 0.4
    // gives 2 and 30 gives 20. Clamping before the conversion to int also keeps huge values in
    // range.
    if (!m_pollingSlider->isSliderDown() && std::isfinite(polling))
        m_pollingSlider->setValue(
            int(std::clamp(std::round(polling), double(pollingMinimum), double(pollingMaximum))));
    m_autoCheck->setChecked(UpdateSettings::autoUpdateChecksEnabled.read(m_settings));
    show(m_codexExecutable, CodexSettings::executablePath.read(m_settings));
    show(m_codexWorkspace, VocabularySettings::codexDefaultWorkspace.read(m_settings));
    show(m_codexModel, ShellSettings::codexDefaultModel.read(m_settings));
    // A stored text that names no known mode shows as workspaceWrite, the second item. This
    // affects the display alone; the stored text stays until the user picks a mode.
    const auto sandbox = parseCodexSandboxMode(VocabularySettings::codexDefaultSandbox.read(m_settings))
                             .value_or(CodexSandboxMode::workspaceWrite);
    m_sandbox->setCurrentIndex(int(sandboxModes.indexOf(sandbox)));
    m_codexSkipGit->setChecked(VocabularySettings::codexSkipGitRepoCheck.read(m_settings));
    show(m_claudeExecutable, ClaudeSettings::executablePath.read(m_settings));
    show(m_claudeModel, ShellSettings::claudeDefaultModel.read(m_settings));
    m_claudeSkipGit->setChecked(VocabularySettings::claudeSkipGitRepoCheck.read(m_settings));
    m_loading = false;
}

// Redraws the whole update panel from the controller's present state, so it can run at any time
// and as often as its signals come. The two signals carry no data that is used here.
void SettingsWindow::refreshUpdateState() {
    QString version = m_updater.currentVersion();
    // A build without a version number shows "dev" in its place.
    if (version.isEmpty())
        version = QStringLiteral("dev");
    m_versionPill->setTitle(text("settings.update.current", {version, m_updater.currentBuild()}));
    const auto checkedAt = m_updater.lastCheckedAt();
    // Before the first check there is no time to show, so the pill is hidden instead of standing
    // empty.
    m_lastCheckedPill->setVisible(checkedAt.has_value());
    // Gives the time of day in the user's short format, without the date.
    if (checkedAt)
        m_lastCheckedPill->setTitle(text("settings.update.lastChecked",
                                         {QLocale().toString(checkedAt->time(), QLocale::ShortFormat)}));
    const CorvaneUpdateStatus& status = m_updater.status();
    m_updateStatus->setText(UpdateStatusTexts::statusLine(status));
    // The tint goes in as a style sheet colour, and name() yields it as #rrggbb, which leaves out
    // any transparency. It is set again each time because the tint depends on the status.
    m_updateStatus->setStyleSheet(
        QStringLiteral("color: %1;").arg(CorvaneTheme::color(UpdateStatusTexts::tint(status), this).name()));
    // A busy status disables the check button, so a second click cannot ask for another check
    // meanwhile. The install button appears just while the status is Available and is hidden in
    // any other, the busy ones included.
    m_check->setEnabled(!status.isBusy());
    m_install->setVisible(status.is<CorvaneUpdateStatus::Available>());
}

// The background is a plain child outside the layout, so it has to be resized by hand to cover the
// window. Lowering it puts it beneath the scroll area, where it neither hides the page nor takes
// its mouse events.
void SettingsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_background->setGeometry(rect());
    m_background->lower();
}

} // namespace corvane
