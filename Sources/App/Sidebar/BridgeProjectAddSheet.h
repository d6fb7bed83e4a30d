#pragma once

#include <QDialog>
#include <functional>
#include <optional>

class QLineEdit;

namespace corvane {

class ThemedLabel;

// The form a project folder is registered through: a path with a folder chooser, an optional display
// name, one error and one notice line given by the caller, and cancel and submit. It validates nothing
// and keeps nothing: each keystroke goes to the caller at once and the buttons are the caller's actions.
class BridgeProjectAddSheet : public QDialog {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString&)> onPathEdited;
        std::function<void(const QString&)> onNameEdited;
        std::function<void()> onChooseDirectory;
        std::function<void()> onCancel;
        std::function<void()> onSubmit;
    };

    BridgeProjectAddSheet(const QString& path, const QString& name, Actions actions,
                          QWidget* parent = nullptr);

    // The caller's values after it changed them itself (a folder chosen, the form reset).
    void setFields(const QString& path, const QString& name);
    // An absent or empty message shows nothing; a message of blanks is shown.
    void setMessages(const std::optional<QString>& error, const std::optional<QString>& notice);

protected:
    // Escape and the window's close button cancel like the cancel button.
    void reject() override;
    // Every opening starts in the folder field, whatever had the focus when the sheet last closed: typing
    // goes into the form, and Return is the add button's.
    void showEvent(QShowEvent* event) override;

private:
    Actions m_actions;
    QLineEdit* m_path;
    QLineEdit* m_name;
    ThemedLabel* m_error;
    ThemedLabel* m_notice;
};

} // namespace corvane
