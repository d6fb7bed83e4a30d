// Paints the conversation's five built-in wallpapers into the folder given: soft placeholder pictures
// under the names the conversation asks for, made at build time so that no picture is kept in the tree.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QString>
#include <cstdio>

namespace {

// One picture to paint: `from` and `to` are the ends of the background's gradient, `accent` tints
// the glows over it.
struct Wallpaper {
    const char* fileName;
    const char* format;
    QColor from;
    QColor to;
    QColor accent;
};

// Lays a diagonal gradient over the whole picture, then six translucent glows on top. Nothing is
// random, so the same colours give the same picture.
QImage paint(const Wallpaper& wallpaper) {
    QImage image(1600, 1000, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wash(0, 0, image.width(), image.height());
    wash.setColorAt(0, wallpaper.from);
    wash.setColorAt(1, wallpaper.to);
    painter.fillRect(image.rect(), wash);
    for (int i = 0; i < 6; ++i) {
        // The centres run from x = 240 to 1360 in steps of 224, alternating between y = 700 for
        // even `i` and 300 for odd, while the radius shrinks from 260 to 160.
        const QPointF centre(image.width() * (0.15 + 0.14 * i), image.height() * (i % 2 ? 0.3 : 0.7));
        QRadialGradient glow(centre, 260 - 20 * i);
        QColor accent = wallpaper.accent;
        accent.setAlpha(70);
        glow.setColorAt(0, accent);
        accent.setAlpha(0);
        // Beyond its radius a gradient goes on with its last colour. That one is fully
        // transparent, so filling the whole picture changes only the glow's circle.
        glow.setColorAt(1, accent);
        painter.fillRect(image.rect(), glow);
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    // Wrong usage ends with 2, a folder or picture that cannot be written with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeWallpapers FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // `mkpath` also succeeds when the folder is already there, so a repeated run paints over the
    // earlier pictures.
    if (!QDir().mkpath(folder.path()))
        return 1;
    const Wallpaper wallpapers[] = {
        {"bank-teller.png", "PNG", QColor(236, 226, 206), QColor(190, 172, 140), QColor(120, 96, 60)},
        {"visitation-room.png", "PNG", QColor(214, 224, 230), QColor(160, 178, 190), QColor(70, 96, 120)},
        {"classroom.png", "PNG", QColor(222, 232, 214), QColor(168, 186, 150), QColor(80, 110, 60)},
        {"labor-rally.jpg", "JPG", QColor(238, 214, 204), QColor(196, 150, 132), QColor(150, 60, 40)},
        {"ai-planning-meeting.jpg", "JPG", QColor(220, 216, 236), QColor(164, 156, 200), QColor(90, 70, 150)},
    };
    // The first picture that fails to save ends the run; those saved before it stay in the folder.
    for (const auto& wallpaper : wallpapers)
        if (!paint(wallpaper).save(folder.filePath(QString::fromLatin1(wallpaper.fileName)),
                                   wallpaper.format))
            return 1;
    return 0;
}
