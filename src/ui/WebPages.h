#pragma once

#include <QUrl>
#include <functional>
#include <string>

#include "ui/Screen.h"

namespace ratemark::ui {

// Address of `page` for the language `lang` ("pl" picks the Polish pages where
// there are two). The installer address carries a fresh random "?nc=" suffix
// each time so that no cache in between serves an old package.
QUrl webPageUrl(WebPage page, const std::string& lang);

// Opens `page` for the shared state's language in the default browser.
void openWebPage(WebPage page);

// Replaces what opens an address (the browser by default); tests install a
// recorder so that no browser starts. Returns the previous opener; an empty
// function restores the browser.
using WebPageOpener = std::function<void(const QUrl&)>;
WebPageOpener setWebPageOpener(WebPageOpener opener);

}  // namespace ratemark::ui
