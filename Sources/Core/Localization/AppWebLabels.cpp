/*
 * Fills the conversation page's labels with localised text and writes them out as a JSON object.
 * One table ties a JSON name, a text key and a struct member together, and both localized() and
 * toJson() walk it instead of naming members themselves. A label therefore travels from its key
 * into the struct, and from the struct to the page under its JSON name. The table's row order is
 * the order of the JSON members.
 */
#include "Localization/AppWebLabels.h"

#include "Localization/LocalizedText.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvane {

// A new label needs a struct member, a row here and a higher count in both declarations of the
// array type. Too many rows fail to compile, but too few do not: the rows left over are filled
// with null pointers, which the two loops below would then follow.
const std::array<AppWebLabels::Field, 42>& AppWebLabels::fields() {
    // Built at the first call and shared by reference afterwards. Name and key are separate
    // columns because one does not follow from the other: inputPlaceholder is looked up as
    // "web.input.placeholder".
    static const std::array<Field, 42> table{{
        {"close", "web.close", &AppWebLabels::close},
        {"inputPlaceholder", "web.input.placeholder", &AppWebLabels::inputPlaceholder},
        {"attach", "web.attach", &AppWebLabels::attach},
        {"attachFiles", "web.attachFiles", &AppWebLabels::attachFiles},
        {"send", "web.send", &AppWebLabels::send},
        {"copy", "web.copy", &AppWebLabels::copy},
        {"saveAs", "web.saveAs", &AppWebLabels::saveAs},
        {"attachedFiles", "web.attachedFiles", &AppWebLabels::attachedFiles},
        {"noDiffPreview", "web.noDiffPreview", &AppWebLabels::noDiffPreview},
        {"reply", "web.reply", &AppWebLabels::reply},
        {"remove", "web.remove", &AppWebLabels::remove},
        {"replyingToCommand", "web.replyingToCommand", &AppWebLabels::replyingToCommand},
        {"replyingToSystem", "web.replyingToSystem", &AppWebLabels::replyingToSystem},
        {"replyingToBridge", "web.replyingToBridge", &AppWebLabels::replyingToBridge},
        {"cancelReply", "web.cancelReply", &AppWebLabels::cancelReply},
        {"diagramNotWired", "web.diagramNotWired", &AppWebLabels::diagramNotWired},
        {"pendingAttachments", "web.pendingAttachments", &AppWebLabels::pendingAttachments},
        {"queued", "web.queued", &AppWebLabels::queued},
        {"sendResponse", "web.sendResponse", &AppWebLabels::sendResponse},
        {"promptInput", "web.promptInput", &AppWebLabels::promptInput},
        {"scriptInputPlaceholder", "web.scriptInputPlaceholder", &AppWebLabels::scriptInputPlaceholder},
        {"sendScriptInput", "web.sendScriptInput", &AppWebLabels::sendScriptInput},
        {"waitingForReply", "web.waitingForReply", &AppWebLabels::waitingForReply},
        {"answering", "web.answering", &AppWebLabels::answering},
        {"working", "web.working", &AppWebLabels::working},
        {"waitingForInput", "web.waitingForInput", &AppWebLabels::waitingForInput},
        {"fileChange", "web.fileChange", &AppWebLabels::fileChange},
        {"fileChangeEdits", "web.fileChangeEdits", &AppWebLabels::fileChangeEdits},
        {"fileChangeRevision", "web.fileChangeRevision", &AppWebLabels::fileChangeRevision},
        {"fileChangeTotal", "web.fileChangeTotal", &AppWebLabels::fileChangeTotal},
        {"fileChangeBack", "web.fileChangeBack", &AppWebLabels::fileChangeBack},
        {"showMore", "web.showMore", &AppWebLabels::showMore},
        {"showLess", "web.showLess", &AppWebLabels::showLess},
        {"traceReviewOutputCategoryLabel", "traceReview.outputCategory.label",
         &AppWebLabels::traceReviewOutputCategoryLabel},
        {"traceReviewOutputCategoryUnset", "traceReview.outputCategory.unset",
         &AppWebLabels::traceReviewOutputCategoryUnset},
        {"traceReviewOutputCategoryMessage", "traceReview.outputCategory.message",
         &AppWebLabels::traceReviewOutputCategoryMessage},
        {"traceReviewOutputCategoryFileChange", "traceReview.outputCategory.fileChange",
         &AppWebLabels::traceReviewOutputCategoryFileChange},
        {"traceReviewOutputCategoryWorkInfo", "traceReview.outputCategory.workInfo",
         &AppWebLabels::traceReviewOutputCategoryWorkInfo},
        {"traceReviewOutputCategoryUserInputText", "traceReview.outputCategory.userInputText",
         &AppWebLabels::traceReviewOutputCategoryUserInputText},
        {"traceReviewOutputCategoryUserInputChoice", "traceReview.outputCategory.userInputChoice",
         &AppWebLabels::traceReviewOutputCategoryUserInputChoice},
        {"traceReviewOutputCategorySystemError", "traceReview.outputCategory.systemError",
         &AppWebLabels::traceReviewOutputCategorySystemError},
        {"textTooLong", "web.textTooLong", &AppWebLabels::textTooLong},
    }};
    return table;
}

// The result is a snapshot with its own strings, so labels in another language take a new call. A
// member without a row in the table would stay empty here and be absent from the JSON.
AppWebLabels AppWebLabels::localized() {
    AppWebLabels labels;
    for (const Field& field : fields())
        labels.*field.member = localizedText(QString::fromLatin1(field.key));
    return labels;
}

// Empty labels are written too, as "", so the page gets the same set of members whatever the texts
// are.
QByteArray AppWebLabels::toJson() const {
    // QJsonObject orders its members by name; the page gets them in field order, so the object is
    // written here and only each value goes through the JSON writer (as a one-element array).
    QByteArray json("{");
    bool first = true;
    for (const Field& field : fields()) {
        // The comma goes before every member but the first, which leaves none dangling before the
        // closing brace.
        if (!first)
            json += ',';
        first = false;
        // The array wrapper lets the JSON writer do the quoting and escaping, so quotes,
        // backslashes and line breaks in a translation cannot break the object. Compact matters:
        // the indented form would put line breaks between the brackets and the string.
        const QByteArray value =
            QJsonDocument(QJsonArray{this->*field.member}).toJson(QJsonDocument::Compact);
        json += '"';
        // The name goes in without escaping, so names in the table must stay free of quotes,
        // backslashes and control characters.
        json += field.name;
        json += "\":";
        // Drops the array's brackets and keeps the string's quotes: ["Close"] is 9 bytes, and the
        // 7 from index 1 are "Close" with its quotes.
        json += value.mid(1, value.size() - 2);
    }
    json += '}';
    return json;
}

} // namespace corvane
