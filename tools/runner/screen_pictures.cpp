/*
 * Queues snapshots of the screen, saves them as numbered PNG files on a background thread and
 * finally tiles them into one sheet. Take runs on the caller's thread and only fills the queue;
 * Write empties it, saving each picture and then adding its line to the index file. That index is
 * the record the other steps rely on: the constructor reads it to clear old pictures or to go on
 * numbering, and WriteContactSheet reads it to find what to draw. The mutex guards the queue, the
 * flags and the first failure, and one condition variable serves both directions. Finish belongs
 * before WriteContactSheet, which does not wait for the writer itself.
 */
#include "tools/runner/screen_pictures.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/core/failure.h"
#include "platform/engine/cairo_handles.h"
#include "platform/system/files.h"

namespace Quillfen::Boot::Tools {

namespace {

struct Entry {
    std::string name;
    std::string caption;
};

// The pictures an index names, in order; lines that are not "NAME\tCAPTION" with a plain file name
// are skipped, so a damaged index never makes the runner touch another file.
std::vector<Entry> ReadIndex(const std::string& path) {
    // An index that does not exist cannot be opened, so the loop never runs and the list is empty.
    std::vector<Entry> entries;
    std::ifstream input(path);
    for (std::string line; std::getline(input, line);) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) continue;
        std::string name = line.substr(0, tab);
        if (name.find('/') != std::string::npos || !name.ends_with(".png") || name.starts_with(".")) continue;
        entries.push_back({std::move(name), line.substr(tab + 1)});
    }
    return entries;
}

// Three digits are a minimum, not a limit: 7 gives "007.png" and 1000 gives "1000.png". The buffer
// has room for the longest int.
std::string NumberedName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d.png", number);
    return name;
}

using Platform::CairoHandles::Context;
using Platform::CairoHandles::Surface;

// Lets a unique_ptr own a GObject, which is released by dropping a reference and must not be
// deleted.
template <class T>
struct GObjectDeleter {
    void operator()(T* object) const { g_object_unref(object); }
};

// `text` at the context's place, wrapped to `width` in at most `lines` lines, with an ellipsis
// where it does not fit.
void ShowText(cairo_t* c, PangoLayout* layout, const std::string& text, double width, int lines) {
    // Pango measures in units of 1/PANGO_SCALE, so the width in pixels is multiplied up.
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    // A negative height counts lines instead of units: -3 allows three lines before the ellipsis
    // set below takes effect.
    pango_layout_set_height(layout, -lines);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    // The status comes from the game's content: a bad byte shows as a replacement mark.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    // The layout keeps its own copy of the text, which is why the buffer can be freed on the next
    // line.
    pango_layout_set_text(layout, valid, -1);
    g_free(valid);
    pango_cairo_show_layout(c, layout);
}

// Cairo calls this repeatedly with pieces of the encoded PNG; `target` is the string handed over
// as the closure, and the pieces add up in it.
cairo_status_t AppendBytes(void* target, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(target)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

ScreenPictures::ScreenPictures(std::string folder, bool firstStart) : folder_(std::move(folder)) {
    Platform::FileSystem& files = Platform::RealFiles();
    files.CreateDirectories(folder_);
    const std::string index = Platform::PathJoin(folder_, IndexName);
    if (firstStart) {
        // The pictures are deleted before the index that names them, so a clean-up cut short can
        // still find the rest next time.
        for (const Entry& entry : ReadIndex(index)) {
            const std::string path = Platform::PathJoin(folder_, entry.name);
            if (files.IsFile(path)) files.DeleteFile(path);
        }
        if (files.IsFile(index)) files.DeleteFile(index);
        if (const std::string sheet = Platform::PathJoin(folder_, SheetName); files.IsFile(sheet))
            files.DeleteFile(sheet);
    } else {
        // Goes on after the pictures already listed: with 12 lines in the index the next name is
        // "013.png".
        next_ = static_cast<int>(ReadIndex(index).size()) + 1;
    }
    // The thread starts last, when the old files are gone and the members it uses are ready.
    writer_ = std::thread([this] { Write(); });
}

ScreenPictures::~ScreenPictures() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that the writer cannot miss it between testing its condition and
        // going to sleep. Write still saves whatever is queued before it returns, so join may take
        // a while.
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

void ScreenPictures::Take(const Platform::Engine& engine, std::string caption) {
    // The snapshot is taken before locking, so the writer is not held up by it.
    Platform::ScreenSnapshot snapshot = Platform::ScreenSnapshot::Take(engine);
    {
        std::lock_guard lock(mutex_);
        // The number is given out under the same lock as the push, which keeps numbers and queue
        // order in step.
        queue_.push_back({std::move(snapshot), NumberedName(next_++), std::move(caption)});
    }
    changed_.notify_all();
}

std::optional<std::string> ScreenPictures::Finish() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the writer removes a picture before drawing it, and busy_
    // covers that last one. The failure stays stored, so a second call reports it again.
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
    return failure_;
}

void ScreenPictures::Write() {
    Platform::ScreenPainter painter;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Reached with an empty queue only when stopping_ is set, so the thread ends after the
        // remaining work is done.
        if (queue_.empty()) return;
        Queued item = std::move(queue_.front());
        queue_.pop_front();
        // Set in the same locked stretch as the pop, so Finish never sees an empty queue with a
        // picture still unsaved and not marked.
        busy_ = true;
        // Drawing and saving run unlocked; otherwise Take would block the caller for the whole
        // encoding.
        lock.unlock();
        std::optional<std::string> failure;
        try {
            // The file is saved before its index line is written, so a picture that fails to save
            // is not listed.
            painter.Draw(item.snapshot).SavePng(Platform::PathJoin(folder_, item.name));
            // The caption stays on one line of the index.
            std::replace(item.caption.begin(), item.caption.end(), '\n', ' ');
            std::replace(item.caption.begin(), item.caption.end(), '\t', ' ');
            std::ofstream index(Platform::PathJoin(folder_, IndexName), std::ios::app);
            index << item.name << '\t' << item.caption << '\n';
            // Flushing brings a write error out before the stream's state is tested.
            index.flush();
            if (!index) failure = "the picture index in " + folder_ + " could not be written";
        } catch (const Platform::Failure& error) {
            failure = std::string("a picture could not be saved: ") + error.what();
        }
        lock.lock();
        // Only the first failure is kept, and the loop carries on with the next picture.
        if (failure && !failure_) failure_ = failure;
        busy_ = false;
        changed_.notify_all();
    }
}

std::optional<std::string> ScreenPictures::WriteContactSheet() {
    const std::vector<Entry> entries = ReadIndex(Platform::PathJoin(folder_, IndexName));
    struct Loaded {
        // The entry pointers below point into `entries`, which must therefore stay unchanged while
        // the pictures are in use.
        Surface surface;
        const Entry* entry;
    };
    std::vector<Loaded> pictures;
    for (const Entry& entry : entries) {
        Surface surface(cairo_image_surface_create_from_png(Platform::PathJoin(folder_, entry.name).c_str()));
        // Cairo reports a missing or damaged file through the surface's status; such a picture is
        // left out of the sheet.
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) continue;
        pictures.push_back({std::move(surface), &entry});
    }
    if (pictures.empty()) return std::nullopt;

    // Six cells a row, each as wide as a fifth of a phone screen, the height following the first
    // picture's shape; under each its number and time, then what changed, in up to three lines.
    constexpr int Columns = 6, CellWidth = 200, Margin = 12, CaptionHeight = 64;
    const double shape = double(cairo_image_surface_get_height(pictures[0].surface.get())) /
                         std::max(1, cairo_image_surface_get_width(pictures[0].surface.get()));
    const int cellHeight = std::max(1, static_cast<int>(CellWidth * shape));
    const int columns = std::min<int>(Columns, static_cast<int>(pictures.size()));
    // Rounds up: 13 pictures make (13 + 5) / 6 = 3 rows. With 1080x1920 pictures a cell is 355
    // high, so the sheet is 12 + 6 * 212 = 1284 wide and 12 + 3 * 431 = 1305 high.
    const int rows = static_cast<int>((pictures.size() + Columns - 1) / Columns);
    const int width = Margin + columns * (CellWidth + Margin);
    const int height = Margin + rows * (cellHeight + CaptionHeight + Margin);

    Surface sheet(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(sheet.get()) != CAIRO_STATUS_SUCCESS)
        throw Platform::InputOutputFailure("The contact sheet is too large to draw.");
    Context context(cairo_create(sheet.get()));
    cairo_t* c = context.get();
    cairo_set_source_rgb(c, 0.16, 0.16, 0.18);
    cairo_paint(c);
    std::unique_ptr<PangoLayout, GObjectDeleter<PangoLayout>> layout(pango_cairo_create_layout(c));
    PangoFontDescription* font = pango_font_description_from_string("Sans 8.5");
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const int x = Margin + static_cast<int>(i % Columns) * (CellWidth + Margin);
        const int y = Margin + static_cast<int>(i / Columns) * (cellHeight + CaptionHeight + Margin);
        cairo_surface_t* picture = pictures[i].surface.get();
        const int w = std::max(1, cairo_image_surface_get_width(picture));
        const int h = std::max(1, cairo_image_surface_get_height(picture));
        // Save and restore keep the clip and scale away from the caption. Moving comes before
        // scaling, so x and y stay in sheet pixels; the two scale factors are separate, so a
        // picture of another shape is stretched to fill its cell.
        cairo_save(c);
        cairo_rectangle(c, x, y, CellWidth, cellHeight);
        cairo_clip(c);
        cairo_translate(c, x, y);
        cairo_scale(c, double(CellWidth) / w, double(cellHeight) / h);
        cairo_set_source_surface(c, picture, 0, 0);
        // The filter belongs to the source pattern, so it has to be set after the source.
        cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
        cairo_paint(c);
        cairo_restore(c);

        // The caption: the picture's number and what comes before its first double blank (the
        // time) on the first line, the rest (what changed) below.
        const std::string& caption = pictures[i].entry->caption;
        // For "004.png" with the caption "3.20 s  Loading", the top line is "004  3.20 s" and the
        // lower text "Loading". Cutting four characters off the name is possible because ReadIndex
        // keeps only names ending in ".png".
        const std::size_t split = caption.find("  ");
        const std::string number = pictures[i].entry->name.substr(0, pictures[i].entry->name.size() - 4);
        const std::string top =
            number + "  " + (split == std::string::npos ? caption : caption.substr(0, split));
        const std::string bottom = split == std::string::npos ? std::string() : caption.substr(split + 2);
        cairo_set_source_rgb(c, 0.92, 0.92, 0.92);
        cairo_move_to(c, x, y + cellHeight + 3);
        ShowText(c, layout.get(), top, CellWidth, 1);
        cairo_set_source_rgb(c, 0.75, 0.8, 0.9);
        cairo_move_to(c, x, y + cellHeight + 18);
        ShowText(c, layout.get(), bottom, CellWidth, 3);
    }
    cairo_surface_flush(sheet.get());
    std::string bytes;
    // The sheet is encoded in memory first, so an encoding failure leaves the file on disk
    // untouched.
    if (cairo_surface_write_to_png_stream(sheet.get(), &AppendBytes, &bytes) != CAIRO_STATUS_SUCCESS)
        throw Platform::InputOutputFailure("The contact sheet could not be encoded.");
    const std::string path = Platform::PathJoin(folder_, SheetName);
    Platform::WriteFileAtomically(Platform::RealFiles(), path, bytes);
    return path;
}

}  // namespace Quillfen::Boot::Tools
