#include "tools/runner/screen_pictures.h"

#include <cairo.h>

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

std::string NumberedName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d.png", number);
    return name;
}

using Platform::CairoHandles::Context;
using Platform::CairoHandles::Surface;

// `text` cut at a character boundary so that it fits `width` at the context's font, with "..." when
// it was cut.
std::string Fitted(cairo_t* c, const std::string& text, double width) {
    cairo_text_extents_t extents;
    cairo_text_extents(c, text.c_str(), &extents);
    if (extents.x_advance <= width) return text;
    std::string cut = text;
    while (!cut.empty()) {
        // One whole character off the end: its continuation bytes, then its first byte.
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
        if (!cut.empty()) cut.pop_back();
        const std::string candidate = cut + "...";
        cairo_text_extents(c, candidate.c_str(), &extents);
        if (extents.x_advance <= width) return candidate;
    }
    return "...";
}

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
        for (const Entry& entry : ReadIndex(index)) {
            const std::string path = Platform::PathJoin(folder_, entry.name);
            if (files.IsFile(path)) files.DeleteFile(path);
        }
        if (files.IsFile(index)) files.DeleteFile(index);
        if (const std::string sheet = Platform::PathJoin(folder_, SheetName); files.IsFile(sheet))
            files.DeleteFile(sheet);
    } else {
        next_ = static_cast<int>(ReadIndex(index).size()) + 1;
    }
    writer_ = std::thread([this] { Write(); });
}

ScreenPictures::~ScreenPictures() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

void ScreenPictures::Take(const Platform::Engine& engine, std::string caption) {
    Platform::ScreenPicture picture = Platform::ScreenPicture::Capture(engine);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(picture), NumberedName(next_++), std::move(caption)});
    }
    changed_.notify_all();
}

std::optional<std::string> ScreenPictures::Finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
    return failure_;
}

void ScreenPictures::Write() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Queued item = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        std::optional<std::string> failure;
        try {
            item.picture.SavePng(Platform::PathJoin(folder_, item.name));
            // The caption stays on one line of the index.
            std::replace(item.caption.begin(), item.caption.end(), '\n', ' ');
            std::replace(item.caption.begin(), item.caption.end(), '\t', ' ');
            std::ofstream index(Platform::PathJoin(folder_, IndexName), std::ios::app);
            index << item.name << '\t' << item.caption << '\n';
            index.flush();
            if (!index) failure = "the picture index in " + folder_ + " could not be written";
        } catch (const Platform::Failure& error) {
            failure = std::string("a picture could not be saved: ") + error.what();
        }
        lock.lock();
        if (failure && !failure_) failure_ = failure;
        busy_ = false;
        changed_.notify_all();
    }
}

std::optional<std::string> ScreenPictures::WriteContactSheet() {
    const std::vector<Entry> entries = ReadIndex(Platform::PathJoin(folder_, IndexName));
    struct Loaded {
        Surface surface;
        const Entry* entry;
    };
    std::vector<Loaded> pictures;
    for (const Entry& entry : entries) {
        Surface surface(cairo_image_surface_create_from_png(Platform::PathJoin(folder_, entry.name).c_str()));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) continue;
        pictures.push_back({std::move(surface), &entry});
    }
    if (pictures.empty()) return std::nullopt;

    // Cells as wide as a fifth of a phone screen, the height following the first picture's shape.
    constexpr int Columns = 4, CellWidth = 240, Margin = 12, CaptionHeight = 40;
    const double shape = double(cairo_image_surface_get_height(pictures[0].surface.get())) /
                         std::max(1, cairo_image_surface_get_width(pictures[0].surface.get()));
    const int cellHeight = std::max(1, static_cast<int>(CellWidth * shape));
    const int columns = std::min<int>(Columns, static_cast<int>(pictures.size()));
    const int rows = static_cast<int>((pictures.size() + Columns - 1) / Columns);
    const int width = Margin + columns * (CellWidth + Margin);
    const int height = Margin + rows * (cellHeight + CaptionHeight + Margin);

    Surface sheet(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    Context context(cairo_create(sheet.get()));
    cairo_t* c = context.get();
    cairo_set_source_rgb(c, 0.16, 0.16, 0.18);
    cairo_paint(c);
    cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(c, 12);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const int x = Margin + static_cast<int>(i % Columns) * (CellWidth + Margin);
        const int y = Margin + static_cast<int>(i / Columns) * (cellHeight + CaptionHeight + Margin);
        cairo_surface_t* picture = pictures[i].surface.get();
        const int w = std::max(1, cairo_image_surface_get_width(picture));
        const int h = std::max(1, cairo_image_surface_get_height(picture));
        cairo_save(c);
        cairo_rectangle(c, x, y, CellWidth, cellHeight);
        cairo_clip(c);
        cairo_translate(c, x, y);
        cairo_scale(c, double(CellWidth) / w, double(cellHeight) / h);
        cairo_set_source_surface(c, picture, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
        cairo_paint(c);
        cairo_restore(c);

        // The caption: the picture's number and what comes before its first double blank (the time)
        // on the first line, the rest (the status) on the second.
        const std::string& caption = pictures[i].entry->caption;
        const std::size_t split = caption.find("  ");
        const std::string number = pictures[i].entry->name.substr(0, pictures[i].entry->name.size() - 4);
        const std::string top =
            number + "  " + (split == std::string::npos ? caption : caption.substr(0, split));
        const std::string bottom = split == std::string::npos ? std::string() : caption.substr(split + 2);
        cairo_set_source_rgb(c, 0.92, 0.92, 0.92);
        cairo_move_to(c, x, y + cellHeight + 15);
        cairo_show_text(c, Fitted(c, top, CellWidth).c_str());
        cairo_move_to(c, x, y + cellHeight + 32);
        cairo_show_text(c, Fitted(c, bottom, CellWidth).c_str());
    }
    cairo_surface_flush(sheet.get());
    std::string bytes;
    if (cairo_surface_write_to_png_stream(sheet.get(), &AppendBytes, &bytes) != CAIRO_STATUS_SUCCESS)
        throw Platform::InputOutputFailure("The contact sheet could not be encoded.");
    const std::string path = Platform::PathJoin(folder_, SheetName);
    Platform::WriteFileAtomically(Platform::RealFiles(), path, bytes);
    return path;
}

}  // namespace Quillfen::Boot::Tools
