#pragma once

#include "Kit/ThemedWidget.h"

#include <QStringList>

class QPlainTextEdit;

namespace corvane {

class CorvaneSectionHeader;

// Holds a column's place in the window until its own view is built: a header naming the column and,
// for the conversation, the text of each row the conversation holds, newest last.
class ColumnPlaceholder : public ThemedWidget {
    Q_OBJECT
public:
    ColumnPlaceholder(const QString& eyebrow, const QString& title, bool showsMessages,
                      QWidget* parent = nullptr);

    // Replaces the texts shown.
    void showMessages(const QStringList& texts);
    int messageCount() const { return m_messages; }

protected:
    void applyTheme(bool dark) override;

private:
    QPlainTextEdit* m_transcript = nullptr;
    int m_messages = 0;
};

} // namespace corvane
