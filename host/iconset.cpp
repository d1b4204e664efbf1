// orva_iconset SVG FOLDER: draws the application's SVG icon at every size of a macOS icon set and
// writes them into FOLDER (made if missing) under the names iconutil expects, so that the bundle's
// .icns is made at build time from the one SVG the program also draws its window icon from.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {

// The icon set's images: each logical size at 1x and 2x.
constexpr int logicalSizes[] = {16, 32, 128, 256, 512};

bool writeImage(QSvgRenderer& renderer, int pixels, const QString& path) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    // No window: a platform that draws only into images, on any build machine.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: orva_iconset SVG FOLDER\n");
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "orva_iconset: cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "orva_iconset: cannot make %s\n", argv[2]);
        return 1;
    }
    for (const int size : logicalSizes) {
        const QString name = QStringLiteral("icon_%1x%1").arg(size);
        if (!writeImage(renderer, size, folder.filePath(name + QStringLiteral(".png"))) ||
            !writeImage(renderer, 2 * size, folder.filePath(name + QStringLiteral("@2x.png")))) {
            std::fprintf(stderr, "orva_iconset: cannot write into %s\n", argv[2]);
            return 1;
        }
    }
    return 0;
}
