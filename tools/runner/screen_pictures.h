// PNG pictures of the screen, taken when what the player sees changes, and a contact sheet of them
// all at the end of the run, so that a person can see a whole boot at a glance afterwards.
//
// The folder holds "NNN.png" (numbered from 001 in the order taken), "pictures.txt" (one line per
// picture: its file name, a tab and its caption) and, at the end, "contact-sheet.png". The numbers go
// on across the app restarts of one run; the first start of a run deletes the pictures an earlier run
// left there (the files its "pictures.txt" names) and nothing else.
//
// The main thread only takes a snapshot of the screen between two frames (it must see one frame
// whole): the list of what is drawn, with the textures held. Drawing, encoding and saving happen on
// a thread of their own, which keeps its converted textures from one picture to the next.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/engine/engine.h"
#include "platform/engine/screen_picture.h"

namespace Quillfen::Boot::Tools {

class ScreenPictures {
public:
    // Makes the folder when it is missing; raises a platform failure when it cannot.
    ScreenPictures(std::string folder, bool firstStart);
    ~ScreenPictures();
    ScreenPictures(const ScreenPictures&) = delete;
    ScreenPictures& operator=(const ScreenPictures&) = delete;

    // Takes a snapshot of the screen now and queues it to be drawn and saved under the next number
    // with `caption`.
    void Take(const Platform::Engine& engine, std::string caption);
    // Waits until every picture taken has been saved; the first failure to save one, if any.
    std::optional<std::string> Finish();
    // Draws every picture of the run (all starts) into "contact-sheet.png"; its path, or none when
    // there is no picture. Raises a platform failure when the sheet cannot be written.
    std::optional<std::string> WriteContactSheet();

    static constexpr const char* IndexName = "pictures.txt";
    static constexpr const char* SheetName = "contact-sheet.png";

private:
    struct Queued {
        Platform::ScreenSnapshot snapshot;
        std::string name;
        std::string caption;
    };
    void Write();

    std::string folder_;
    int next_ = 1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Queued> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::optional<std::string> failure_;
    std::thread writer_;
};

}  // namespace Quillfen::Boot::Tools
