/*
 * Shows a task-plan form and writes what the user enters straight into m_form, which holds the
 * titles, the profiles and the auto-approve choice; the widgets are a view of it. Adding or
 * removing a task changes the form first, and rebuildRows then replaces the row widgets with new
 * ones made from it. Typing a title or picking a profile leaves the rows standing, so the field in
 * use keeps its cursor. Start takes the command text from the form, closes the sheet and then
 * emits it.
 */
#include "Shell/TaskPlanSheet.h"

#include "Kit/FocusedWheel.h"
#include "Kit/Typography.h"
#include "Kit/WindowPlacement.h"
#include "Localization/LocalizedText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

// m_rows and m_start exist before the body runs because rebuildRows, called at its end, fills the
// one and, through updateStart, enables or disables the other.
TaskPlanSheet::TaskPlanSheet(const WorkProfile& initialProfile, QWidget* parent)
    : QDialog(parent), m_form(initialProfile), m_rows(new QVBoxLayout),
      m_autoApprove(new QCheckBox(localizedText(QStringLiteral("taskPlanForm.autoApprove")))),
      m_start(new QPushButton(localizedText(QStringLiteral("taskPlanForm.start")))) {
    setObjectName(QStringLiteral("taskPlanSheet"));
    keepWindowWithinScreen(this);
    setWindowTitle(localizedText(QStringLiteral("taskPlanForm.title")));
    setWindowModality(Qt::WindowModal);
    // The sheet deletes itself once it ends, so it has to be created with new, and a caller that
    // keeps a pointer needs one that notices the deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    auto* title = new QLabel(localizedText(QStringLiteral("taskPlanForm.title")));
    title->setFont(Typography::title3());
    layout->addWidget(title);
    auto* subtitle = new QLabel(localizedText(QStringLiteral("taskPlanForm.subtitle")));
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    m_rows->setSpacing(8);
    layout->addLayout(m_rows);

    auto* add = new QPushButton(localizedText(QStringLiteral("taskPlanForm.addTask")));
    add->setObjectName(QStringLiteral("addTask"));
    // Rebuilding at once is fine here: this button stands outside m_rows, so the rebuild does not
    // delete the widget whose click is being handled.
    connect(add, &QPushButton::clicked, this, [this] {
        m_form.addTask();
        rebuildRows();
    });
    layout->addWidget(add, 0, Qt::AlignLeft);

    m_autoApprove->setObjectName(QStringLiteral("autoApprove"));
    m_autoApprove->setToolTip(localizedText(QStringLiteral("taskPlanForm.autoApproveHelp")));
    // Set before the connection is made, so showing the form's value does not come back as an
    // edit.
    m_autoApprove->setChecked(m_form.autoApproveRequests());
    connect(m_autoApprove, &QCheckBox::toggled, this, [this](bool on) { m_form.setAutoApproveRequests(on); });
    layout->addWidget(m_autoApprove);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* cancel = new QPushButton(localizedText(QStringLiteral("taskPlanForm.cancel")));
    cancel->setObjectName(QStringLiteral("cancelTaskPlan"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    m_start->setObjectName(QStringLiteral("startTaskPlan"));
    // Return in a title field presses Start; while the button is disabled it does nothing.
    m_start->setDefault(true);
    connect(m_start, &QPushButton::clicked, this, [this] {
        if (!m_form.canStart())
            return;
        // Read into a copy while the form still stands as the user left it. Deletion after
        // accept() is deferred to the event loop, so emitting from this object afterwards still
        // works.
        const QString text = m_form.commandText();
        // Closed first, then sent, so a second click cannot send the plan again.
        accept();
        emit submitted(text);
    });
    footer->addWidget(m_start);
    layout->addLayout(footer);
    // Cancel, Escape and the window's close button all end in reject(), so this one connection
    // covers them. accept() does not emit rejected, so a started plan is not reported as cancelled
    // too.
    connect(this, &QDialog::rejected, this, &TaskPlanSheet::cancelled);
    rebuildRows();
}

void TaskPlanSheet::rebuildRows() {
    // takeAt hands over the layout item but not its widget, so both have to be disposed of. The
    // widgets go later, from the event loop, so until then the old rows are still children of the
    // sheet beside the new ones of the same names.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const auto& tasks = m_form.tasks();
    for (qsizetype index = 0; index < tasks.size(); ++index) {
        const TaskPlanFormTask& task = tasks[index];
        auto* row = new QWidget;
        // Named by position, not by task: when the second of three rows is removed, taskRow.2
        // comes back as taskRow.1.
        row->setObjectName(QStringLiteral("taskRow.%1").arg(index));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* title = new QLineEdit(task.title);
        title->setObjectName(QStringLiteral("taskTitle"));
        title->setPlaceholderText(localizedText(QStringLiteral("taskPlanForm.taskPlaceholder")));
        title->setAccessibleName(localizedText(QStringLiteral("taskPlanForm.taskPlaceholder")));
        // The handlers below capture this copy. The index shifts when an earlier task is removed,
        // and the task reference is meant for this pass of the loop alone.
        const QUuid id = task.id;
        // Updates the form and the Start button without rebuilding, which would replace the field
        // being typed in.
        connect(title, &QLineEdit::textChanged, this, [this, id](const QString& text) {
            m_form.setTitle(id, text);
            updateStart();
        });
        line->addWidget(title, 1);
        auto* profile = new QComboBox;
        profile->setObjectName(QStringLiteral("taskProfile"));
        // The profile's window text, as the sidebar's picker names it.
        for (const WorkProfile& each : WorkProfile::all()) {
            const QString titleKey = QStringLiteral("profile.") + each.id + QStringLiteral(".title");
            profile->addItem(localizedText(titleKey), each.id);
        }
        // findData gives -1 for a profile that is not in the list, and qMax turns that into 0, the
        // first entry. The handler is connected afterwards, so this selection does not write to
        // the form.
        profile->setCurrentIndex(qMax(0, profile->findData(task.profile.id)));
        takeWheelOnlyWhenFocused(profile);
        connect(profile, &QComboBox::currentIndexChanged, this, [this, id, profile](int) {
            m_form.setProfile(id, WorkProfile::withID(profile->currentData().toString()));
        });
        line->addWidget(profile);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("removeTask"));
        remove->setText(QStringLiteral("−"));
        remove->setToolTip(localizedText(QStringLiteral("taskPlanForm.removeTask")));
        remove->setAccessibleName(localizedText(QStringLiteral("taskPlanForm.removeTask")));
        // Worked out for the whole list at each rebuild, so a change in the number of tasks
        // reaches the other rows' buttons as well.
        remove->setEnabled(m_form.canRemove());
        connect(remove, &QToolButton::clicked, this, [this, id] {
            // The form loses the task at once; the row stays until the timer fires. Naming this as
            // the context drops the call if the sheet is gone by then.
            m_form.removeTask(id);
            // Not while the button's own click is on the stack.
            QTimer::singleShot(0, this, &TaskPlanSheet::rebuildRows);
        });
        line->addWidget(remove);
        m_rows->addWidget(row);
        // The task the form names gets the cursor; when it names none, the first row does. Without
        // this a rebuild would lose the focus together with the old field.
        if (m_form.focusedTaskID() == id || (!m_form.focusedTaskID() && index == 0))
            title->setFocus();
    }
    updateStart();
}

// Has to follow each change that can alter canStart(): a title edit calls it directly, adding and
// removing reach it through rebuildRows.
void TaskPlanSheet::updateStart() {
    m_start->setEnabled(m_form.canStart());
}

} // namespace corvane
