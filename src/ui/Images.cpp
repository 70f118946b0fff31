/*
 * Resolves a bare image name to an SVG in the bundle's images folder and returns it as an icon or
 * a rendered pixmap, each empty when the name, file or SVG is unusable.
 */
#include "ui/Images.h"

#include <QFileInfo>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include "platform/BundleInfo.h"

namespace ratemark::ui {

namespace {

// Only plain names: an image name never leaves the images folder.
QString imagePath(const char* name) {
    if (name == nullptr || name[0] == '\0') return {};
    const QString n = QString::fromUtf8(name);
    // A slash or ".." anywhere rejects the name, so no path can climb out of or below the images
    // folder.
    if (n.contains(QLatin1Char('/')) || n.contains(QLatin1String(".."))) return {};
    const QString dir = QString::fromStdString(bundle::resourceDirectory());
    const QString path = dir + QStringLiteral("/images/") + n + QStringLiteral(".svg");
    return QFileInfo(path).isFile() ? path : QString();
}

}  // namespace

QIcon uiIcon(const char* name) {
    const QString path = imagePath(name);
    if (path.isEmpty()) return {};
    // QIcon accepts any path and only fails when painted: check it renders.
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    return QIcon(path);
}

QPixmap uiPixmap(const char* name, QSize size) {
    const QString path = imagePath(name);
    if (path.isEmpty() || size.isEmpty()) return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    // The image keeps its proportions inside the size, and the transparent fill leaves any unused
    // margin clear.
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return pixmap;
}

}  // namespace ratemark::ui
