/*
 * Prints what changed between one view of the player's screen and the next as time-stamped lines.
 * Show compares the new view with the stored one and picks the lines to print. Status updates that
 * differ only in their digits are treated as progress: a live terminal rewrites one open line,
 * other output gets them at intervals, with the latest held in pendingStatus_. Line ends an open
 * status line before printing, and Flush has to come last to bring out what is still held back.
 */
#include "tools/runner/terminal_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Quillfen::Boot::Tools {

namespace {

constexpr int BarCells = 30;
constexpr double ProgressInterval = 0.5;  // seconds between progress lines that are not live
// The width of the time stamp and the kind: later lines of a text start under its first.
const std::string Indent(21, ' ');

// The stamp is 12 columns wide; with the 8 of the label and one blank that makes the 21 of Indent,
// so these widths must change together.
std::string Stamp(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%8.2f s  ", seconds);
    return text;
}

std::string StatusText(const PlayerView& view) {
    std::string text = view.status.empty() ? std::string("(empty)") : view.status;
    if (view.progress) text += "  " + TerminalReport::Bar(*view.progress);
    if (!view.percentage.empty()) text += "  " + view.percentage;
    return text;
}

// At most `columns` characters of `text` (UTF-8).
std::string FitColumns(const std::string& text, int columns) {
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. The cut falls at
        // the first byte of the character that is too many, so no character is split.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++count > columns) return text.substr(0, i);
    }
    return text;
}

}  // namespace

// Dropping the digits makes "12 of 40 MB" and "13 of 40 MB" equal, which is how Show knows a
// progress update from a new status.
std::string TerminalReport::Shape(std::string_view status) {
    std::string shape;
    for (char c : status)
        if (c < '0' || c > '9') shape += c;
    return shape;
}

std::string TerminalReport::Bar(float fraction) {
    // Written as a negation so that NaN, which fails every comparison, also becomes 0.
    if (!(fraction >= 0)) fraction = 0;
    // Rounding down keeps the last cell for the real end: 0.5 fills 15 cells, 0.99 fills 29 and 1
    // fills all 30.
    const int filled = static_cast<int>(std::floor(std::min(fraction, 1.0f) * BarCells));
    return "[" + std::string(filled, '#') + std::string(BarCells - filled, ' ') + "]";
}

void TerminalReport::Show(double seconds, const PlayerView& view, std::string_view tapHint) {
    // Show needs calling even when nothing changes, because a held-back update comes out here.
    if (shownOnce_ && view == shown_) {
        // Nothing changed; a progress update held back is printed once its interval has passed.
        if (!pendingStatus_.empty() && seconds - statusPrintedAt_ >= ProgressInterval) {
            Line(seconds, "status", pendingStatus_);
            pendingStatus_.clear();
            statusPrintedAt_ = seconds;
        }
        return;
    }
    const bool first = !shownOnce_;
    // A copy, because shown_ is overwritten next while the comparisons below still need the old
    // view.
    const PlayerView before = shown_;
    shown_ = view;
    shownOnce_ = true;

    if (view.sounds != before.sounds) Line(seconds, "sound", view.sounds.empty() ? "silence" : view.sounds);
    if (!view.hasStatusView) {
        if (before.hasStatusView) Note(seconds, "scene", "the boot scene has gone");
        return;
    }
    if (first || view.status != before.status || view.progress != before.progress ||
        view.percentage != before.percentage) {
        const std::string shape = Shape(view.status);
        const std::string text = StatusText(view);
        // The first status, or one after the status view was gone, counts as new even when its
        // shape matches.
        const bool update = !first && before.hasStatusView && shape == shownShape_;
        shownShape_ = shape;
        if (live_) {
            // Left open, so that an update of the same line (the download's) can rewrite it.
            if (update && lineOpen_)
                out_ << "\r\033[K";
            else
                CloseOpenLine();
            // One column is left free so the line does not wrap; the carriage return could only go
            // back to the start of the last row.
            out_ << FitColumns(Stamp(seconds) + "status   " + text, columns_ - 1) << std::flush;
            lineOpen_ = true;
        } else if (update && seconds - statusPrintedAt_ < ProgressInterval &&
                   !(view.progress && *view.progress >= 1)) {
            // A later update replaces the held one. With lines due at 1.0, 1.2 and 1.4 s, the
            // first is printed, the second dropped, and the third printed once 1.5 s is reached. A
            // full bar skips the wait.
            pendingStatus_ = text;
        } else {
            // A download that ends in another status shows how far it got first.
            if (!update && !pendingStatus_.empty()) Line(seconds, "status", pendingStatus_);
            pendingStatus_.clear();
            Line(seconds, "status", text);
            statusPrintedAt_ = seconds;
        }
    }
    if (view.introPhase != before.introPhase && view.introPhase) Line(seconds, "intro", *view.introPhase);
    if (view.retryOpen && (!before.retryOpen || view.retryTitle != before.retryTitle ||
                           view.retryMessage != before.retryMessage)) {
        // Held progress is printed first, so the panel appears after the status that led to it.
        if (!pendingStatus_.empty()) {
            Line(seconds, "status", pendingStatus_);
            pendingStatus_.clear();
        }
        Line(seconds, "retry", view.retryTitle);
        if (!view.retryMessage.empty()) out_ << Indent << view.retryMessage << "\n";
        out_ << Indent << "[ " << (view.retryLabel.empty() ? std::string("(no label)") : view.retryLabel)
             << " ]";
        if (!view.retryButton)
            out_ << "  (the button takes no taps)";
        else if (!tapHint.empty())
            out_ << "  " << tapHint;
        out_ << "\n" << std::flush;
    } else if (!view.retryOpen && before.retryOpen) {
        Line(seconds, "retry", "the panel has closed");
    }
}

void TerminalReport::Note(double seconds, std::string_view kind, std::string_view text) {
    Line(seconds, kind, text);
}

void TerminalReport::LogLine(double seconds, Platform::LogLevel level, std::string_view text) {
    switch (level) {
        case Platform::LogLevel::Info:
            Line(seconds, "log", text);
            break;
        case Platform::LogLevel::Warning:
            Line(seconds, "warning", text);
            break;
        case Platform::LogLevel::Error:
            Line(seconds, "error", text);
            break;
        case Platform::LogLevel::Exception:
            Line(seconds, "exception", text);
            break;
    }
}

void TerminalReport::Flush(double seconds) {
    if (!pendingStatus_.empty()) {
        Line(seconds, "status", pendingStatus_);
        pendingStatus_.clear();
    }
    CloseOpenLine();
    out_.flush();
}

void TerminalReport::Line(double seconds, std::string_view kind, std::string_view text) {
    CloseOpenLine();
    std::string label(kind);
    // Pads short kinds to 8 but never cuts: "exception" has 9 letters and pushes its text one
    // column right.
    label.resize(std::max<std::size_t>(label.size(), 8), ' ');
    // A text of several lines keeps its later lines under the text column.
    std::string body;
    for (char c : text) {
        body += c;
        if (c == '\n') body += Indent;
    }
    out_ << Stamp(seconds) << label << " " << body << "\n" << std::flush;
}

void TerminalReport::CloseOpenLine() {
    // Does nothing when no line is open, so callers need not check.
    if (lineOpen_) out_ << "\n";
    lineOpen_ = false;
}

}  // namespace Quillfen::Boot::Tools
