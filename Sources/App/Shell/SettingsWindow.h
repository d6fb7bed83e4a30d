#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace corvane {

class CorvanePill;
class CorvaneUpdateController;
class SettingsStore;

// The settings window: the Telegram connection, automatic update checks with the update controller's
// state and actions, and the Codex and Claude Code defaults. There is no Save step: a control writes its
// key when the user changes it, and nothing is written before that.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 620;
    static constexpr int minimumHeight = 460;

    SettingsWindow(SettingsStore& settings, CorvaneUpdateController& updater, QWidget* parent = nullptr);

    // The pill beside the polling slider: the stored seconds cut to a whole number, then "s".
    static QString pollingIntervalText(double seconds);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildTelegramPanel();
    QWidget* buildUpdatesPanel();
    QWidget* buildCodexPanel();
    QWidget* buildClaudePanel();
    QLineEdit* textField(const QString& objectName, const QString& placeholderKey);
    QCheckBox* toggle(const QString& objectName, const QString& labelKey);
    // Shows the stored values; a control the user is editing keeps what it shows.
    void loadFromStore();
    void refreshUpdateState();

    SettingsStore& m_settings;
    CorvaneUpdateController& m_updater;
    QWidget* m_background;
    bool m_loading = false;
    QLineEdit* m_botToken;
    QLineEdit* m_chatID;
    QLineEdit* m_botUsername;
    QLineEdit* m_allowedUserID;
    QSlider* m_pollingSlider;
    CorvanePill* m_pollingPill;
    QCheckBox* m_autoCheck;
    CorvanePill* m_versionPill;
    CorvanePill* m_lastCheckedPill;
    QLabel* m_updateStatus;
    QPushButton* m_check;
    QPushButton* m_install;
    QLineEdit* m_codexExecutable;
    QLineEdit* m_codexWorkspace;
    QLineEdit* m_codexModel;
    QComboBox* m_sandbox;
    QCheckBox* m_codexSkipGit;
    QLineEdit* m_claudeExecutable;
    QLineEdit* m_claudeModel;
    QCheckBox* m_claudeSkipGit;
};

} // namespace corvane
