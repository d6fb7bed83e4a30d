#pragma once

#include <QByteArray>
#include <QString>
#include <array>

namespace corvane {

// The conversation page's own labels, looked up in the "App" table and handed to the page as one JSON
// object whose members follow the field order below.
struct AppWebLabels {
    QString close;
    QString inputPlaceholder;
    QString attach;
    QString attachFiles;
    QString send;
    QString copy;
    QString saveAs;
    QString attachedFiles;
    QString noDiffPreview;
    QString reply;
    QString remove;
    QString replyingToCommand;
    QString replyingToSystem;
    QString replyingToBridge;
    QString cancelReply;
    QString diagramNotWired;
    QString pendingAttachments;
    QString queued;
    QString sendResponse;
    QString promptInput;
    QString scriptInputPlaceholder;
    QString sendScriptInput;
    QString waitingForReply;
    QString answering;
    QString working;
    QString waitingForInput;
    QString fileChange;
    QString fileChangeEdits;
    QString fileChangeRevision;
    QString fileChangeTotal;
    QString fileChangeBack;
    QString showMore;
    QString showLess;
    QString traceReviewOutputCategoryLabel;
    QString traceReviewOutputCategoryUnset;
    QString traceReviewOutputCategoryMessage;
    QString traceReviewOutputCategoryFileChange;
    QString traceReviewOutputCategoryWorkInfo;
    QString traceReviewOutputCategoryUserInputText;
    QString traceReviewOutputCategoryUserInputChoice;
    QString traceReviewOutputCategorySystemError;
    QString textTooLong;

    // A field's JSON name and the key of its text.
    struct Field {
        const char* name;
        const char* key;
        QString AppWebLabels::*member;
    };
    static const std::array<Field, 42>& fields();

    // Every field looked up in "App".
    static AppWebLabels localized();

    // {"close":"…","inputPlaceholder":"…",…} in field order, compact.
    QByteArray toJson() const;

    bool operator==(const AppWebLabels&) const = default;
};

} // namespace corvane
