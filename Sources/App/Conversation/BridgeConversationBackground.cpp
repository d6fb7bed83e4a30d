#include "Conversation/BridgeConversationBackground.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/EnumTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvane {

namespace {

using B = BridgeConversationBackground;

constexpr EnumTexts<B, 7> texts{{{
    {B::standard, "standard"},
    {B::bankTeller, "bankTeller"},
    {B::visitationRoom, "visitationRoom"},
    {B::classroom, "classroom"},
    {B::laborRally, "laborRally"},
    {B::aiPlanningMeeting, "aiPlanningMeeting"},
    {B::custom, "custom"},
}}};

// The built-in pictures, compiled into the program by the build.
constexpr EnumTexts<B, 5> resources{{{
    {B::bankTeller, "bank-teller.png"},
    {B::visitationRoom, "visitation-room.png"},
    {B::classroom, "classroom.png"},
    {B::laborRally, "labor-rally.jpg"},
    {B::aiPlanningMeeting, "ai-planning-meeting.jpg"},
}}};

} // namespace

QString toString(BridgeConversationBackground background) {
    return texts.text(background);
}

std::optional<BridgeConversationBackground> parseBridgeConversationBackground(const QString& raw) {
    return texts.parse(raw);
}

const std::array<BridgeConversationBackground, 7>& allBridgeConversationBackgrounds() {
    static const auto all = texts.all();
    return all;
}

std::optional<QUrl> imageURL(BridgeConversationBackground background) {
    if (background == B::standard)
        return std::nullopt;
    if (background == B::custom) {
        const auto directory = appDataDirectory();
        if (!directory)
            return std::nullopt;
        const QString path =
            QDir(*directory).filePath(QString::fromLatin1(customConversationBackgroundFileName));
        if (!QFileInfo::exists(path))
            return std::nullopt;
        return QUrl::fromLocalFile(path);
    }
    const QString resource = QStringLiteral(":/corvane/backgrounds/") + resources.text(background);
    if (!QFile::exists(resource))
        return std::nullopt;
    return QUrl(QStringLiteral("qrc") + resource);
}

bool isAvailable(BridgeConversationBackground background) {
    return background != B::custom || imageURL(background).has_value();
}

BridgeConversationBackground resolvedConversationBackground(const QString& raw) {
    const auto background = parseBridgeConversationBackground(raw);
    if (!background || !isAvailable(*background))
        return B::standard;
    return *background;
}

std::optional<QString> pageBackgroundValue(BridgeConversationBackground background) {
    const auto url = imageURL(background);
    if (!url)
        return std::nullopt;
    if (background != B::custom)
        return url->toString(QUrl::FullyEncoded);
    QFile file(url->toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return url->toString(QUrl::FullyEncoded);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return url->toString(QUrl::FullyEncoded);
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

} // namespace corvane
