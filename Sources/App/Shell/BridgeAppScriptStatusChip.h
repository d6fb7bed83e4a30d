#pragma once

#include "Kit/ThemedWidget.h"
#include "Runtime/Questions/ScriptInputs.h"

#include <QDateTime>
#include <QFrame>
#include <QPointer>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QToolButton;

namespace corvane {

// One running app script as a small floating button; clicking it opens a popover with the elapsed time,
// the newest output, a line of input for the script and a stop button. It knows the runtime only through
// its two callbacks.
class BridgeAppScriptStatusChip : public ThemedWidget {
    Q_OBJECT
public:
    BridgeAppScriptStatusChip(AppScriptExecution execution, std::function<bool(const QString&)> sendInput,
                              std::function<void()> stop, QWidget* parent = nullptr);
    ~BridgeAppScriptStatusChip() override;

    const AppScriptExecution& execution() const { return m_execution; }
    // A fresh record from the runtime's list; the output box follows new lines to the end.
    void setExecution(const AppScriptExecution& execution);

    bool popoverVisible() const;
    void setPopoverVisible(bool visible);
    QFrame* popover() const { return m_popover; }
    QString inputText() const;

    // Minutes and seconds of the run at `now`; a start in the future counts as 0.
    static std::pair<qint64, qint64> elapsedArguments(const QDateTime& startedAt, const QDateTime& now);
    // The output box's text: the lines joined, or the waiting text while there are none.
    static QString outputText(const QStringList& lines);

    QSize sizeHint() const override;

protected:
    void applyTheme(bool dark) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildPopover();
    void updateElapsed();
    void showOutput(bool scrollToEnd);
    void submit();

    AppScriptExecution m_execution;
    std::function<bool(const QString&)> m_sendInput;
    std::function<void()> m_stop;
    QLabel* m_title;
    QPointer<QFrame> m_popover;
    QLabel* m_elapsed = nullptr;
    QPlainTextEdit* m_output = nullptr;
    QLineEdit* m_input = nullptr;
    QToolButton* m_send = nullptr;
    QTimer* m_clock = nullptr;
    QString m_pendingInput;
};

// The chips of every running app script, stacked in the bottom-trailing corner of `host`, one per execution
// in list order and kept by id so an open popover survives a refresh.
class AppScriptChipsColumn : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<bool(const QString& text, const QUuid& id)> sendInput;
        std::function<void(const QUuid& id)> stop;
    };

    AppScriptChipsColumn(QWidget* host, Callbacks callbacks);

    void setExecutions(const QList<AppScriptExecution>& executions);
    QList<BridgeAppScriptStatusChip*> chips() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* m_host;
    Callbacks m_callbacks;
    QList<BridgeAppScriptStatusChip*> m_chips;
};

} // namespace corvane
