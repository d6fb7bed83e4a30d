/*
 * Turns a stored wallpaper choice into something the page can display. The raw text is parsed and
 * checked for availability, the choice is mapped to a resource or the imported file, and the page
 * value is either that resource's URL or the file's picture as an inline PNG. The bounded PNG
 * encoder limits the size of imported pictures that are not passed on as stored.
 */
#include "Conversation/BridgeConversationBackground.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/EnumTexts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace corvane {

namespace {

using B = BridgeConversationBackground;

// Beyond this a stored PNG is decoded again rather than sent whole: a picture of the stored size needs
// no more (a 2048-pixel square of noise encodes to about 16 MB).
constexpr qint64 storedBackgroundByteLimit = 20'000'000;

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

// The static array outlives the call, so the returned reference stays valid.
const std::array<BridgeConversationBackground, 7>& allBridgeConversationBackgrounds() {
    static const auto all = texts.all();
    return all;
}

// Standard and custom are dealt with first because the resource table has no entry for them.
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
    // The file check needs the ":/" form and the page a URL, so "classroom.png" becomes
    // "qrc:/corvane/backgrounds/classroom.png".
    return QUrl(QStringLiteral("qrc") + resource);
}

bool isAvailable(BridgeConversationBackground background) {
    return background != B::custom || imageURL(background).has_value();
}

// "custom" without its file gives standard, while "classroom" stays classroom even if its resource
// is missing; pageBackgroundValue then returns nothing for it.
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
    const QString path = url->toLocalFile();
    QByteArray bytes;
    // A picture an import stored goes as it is; anything larger is decoded at the size an import uses.
    QImageReader reader(path);
    const QSize size = reader.size();
    // The file name ends in .png whatever the file holds, so the reader is asked for the format.
    // Bytes sent unchanged must be PNG, since the data URL below declares that type.
    if (reader.format() == "png" && size.isValid() &&
        qMax(size.width(), size.height()) <= backgroundMaximumSide &&
        QFileInfo(path).size() <= storedBackgroundByteLimit) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    } else if (auto png = boundedBackgroundPNG(path)) {
        bytes = std::move(*png);
    }
    // Covers a file that could not be opened or read as well as one that could not be decoded.
    if (bytes.isEmpty())
        return std::nullopt;
    // Base64 grows the data by a third: 20,000,000 bytes become 26,666,668 characters.
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> boundedBackgroundPNG(const QString& imagePath, int maximumSide) {
    QImageReader reader(imagePath);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Only larger pictures are scaled, as fitting a smaller one to the square would enlarge it. A
    // 4096 by 3072 picture becomes 2048 by 1536, and because the bounds are square, a quarter turn
    // from the orientation still fits.
    if (size.isValid() && qMax(size.width(), size.height()) > maximumSide)
        reader.setScaledSize(size.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // A reader that cannot scale while decoding (or gave no size up front) is scaled after the fact.
    if (qMax(image.width(), image.height()) > maximumSide)
        image = image.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    return png;
}

} // namespace corvane
