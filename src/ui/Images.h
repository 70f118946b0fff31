#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace ratemark::ui {

// The bundled image `<resource folder>/images/<name>.svg` as an icon; a null
// icon when the file is missing or unreadable.
QIcon uiIcon(const char* name);
// The same image rendered at `size`; a null pixmap when it cannot be loaded.
QPixmap uiPixmap(const char* name, QSize size);

}  // namespace ratemark::ui
