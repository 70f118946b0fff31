/*
 * Draws the start-up and run screens as text on one FILE. At construction it decides whether that
 * FILE is a terminal: on a terminal it rewrites one line in place, and elsewhere it prints each
 * line whole. setInfoPanelValues keeps the last top, bottom and progress, so a partial update
 * still redraws the full panel. message closes any open line before it prints. The run snapshot
 * sits behind a mutex so that other threads can read it.
 */
#include "CliView.h"

#include <unistd.h>

#include <algorithm>

#include "platform/PrintableText.h"

namespace ratemark {

// A pipe or a regular file gives false, so lines go out one per call.
CliView::CliView(std::FILE* out) : out_(out), terminal_(::isatty(::fileno(out)) == 1) {}

CliView::~CliView() {
    // Leaves the cursor on a fresh line for whatever prints next.
    endProgressLine();
}

std::string CliView::formatPanel(const std::string& top, const std::string& bottom, int progress) {
    constexpr int kWidth = 20;
    const int clamped = progress < 0 ? 0 : progress > 100 ? 100 : progress;
    // For example, 40 gives 8 filled cells: "[########............]  40%", with the percent
    // right-aligned to four characters.
    const int filled = clamped * kWidth / 100;
    std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(kWidth - filled), '.') + "]";
    std::string s = top;
    if (!bottom.empty()) s += (s.empty() ? "" : " - ") + bottom;
    std::string percent = std::to_string(clamped) + "%";
    return s + " " + bar + " " + std::string(4 - std::min<std::size_t>(4, percent.size()), ' ') +
           percent;
}

void CliView::setInfoPanelValues(const std::optional<std::string>& top,
                                 const std::optional<std::string>& bottom, int progress) {
    if (top) top_ = *top;
    if (bottom) bottom_ = *bottom;
    // An out-of-range value such as -1 keeps the previous progress, so callers can change only the
    // texts.
    if (progress >= 0 && progress <= 100) progress_ = progress;
    progressLine(formatPanel(top_, bottom_, progress_));
}

void CliView::progressLine(const std::string& line) {
    const std::string text = printableText(line);
    // Repeats are dropped only while an in-place line is open, which happens only on a terminal.
    if (text == lastLine_ && lineOpen_) return;
    lastLine_ = text;
    if (terminal_) {
        // Carriage return and erase-to-end keep one line on screen.
        std::fprintf(out_, "\r%s\x1b[K", text.c_str());
        lineOpen_ = true;
    } else {
        std::fprintf(out_, "%s\n", text.c_str());
    }
    std::fflush(out_);
}

void CliView::endProgressLine() {
    if (lineOpen_) {
        std::fputc('\n', out_);
        std::fflush(out_);
    }
    lineOpen_ = false;
}

void CliView::message(const std::string& text) {
    endProgressLine();
    std::fprintf(out_, "%s\n", printableText(text, true).c_str());
    std::fflush(out_);
}

void CliView::showWarning(const std::string& title, const std::string& text) {
    // Kept so that the front end can report them later.
    warnings_.push_back(text);
    message(title + ": " + text);
}

void CliView::showError(const std::string& message) {
    this->message(message);
}

void CliView::setConnectionInfo(const std::string& text) {
    connectionInfo_ = text;
    message(text);
}

void CliView::setUserHints(const std::string& title, const std::vector<UserHintRow>& rows,
                           bool /*detailsAvailable*/) {
    hintsTitle_ = title;
    hintRows_ = rows;
}

void CliView::runProgress(const RunSnapshot& snapshot) {
    std::lock_guard lock(snapshotMutex_);
    snapshot_ = snapshot;
}

RunSnapshot CliView::runSnapshot() const {
    std::lock_guard lock(snapshotMutex_);
    return snapshot_;
}

}  // namespace ratemark
