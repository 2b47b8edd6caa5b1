// The boot scene's status and retry view: a status line, a progress bar with its percentage, and a
// retry panel (title, message, retry button with its label) through which the boot driver waits for
// the player's tap. It shows what it is given and nothing more; the boot driver is its only caller.
//
// Every element is optional and tested at each use: a reference that is empty, or whose object has
// been destroyed, counts as missing and that element is skipped while the others still work.
//
// Lifetimes: the retry button's listener and a retry wait (which runs in the boot driver's routine,
// not the view's) hold the view by Handle, so neither touches a view that was destroyed while the
// button or the routine lives on. A wait whose view is gone keeps waiting, as nothing can take the
// tap any more; it ends with the routine that runs it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/routine.h"
#include "platform/engine/ui.h"

namespace Quillfen::Boot {

namespace Platform {
class SceneTypes;
}

namespace Testing {
struct BootViewAccess;
}

class BootView final : public Platform::Component {
public:
    BootView() = default;

    // The format the percentage is shown with when the scene gives none (or an invalid one).
    static constexpr const char* DefaultPercentageFormat = "{0}%";
    // The fade-in time of the retry panel, in seconds of unscaled time.
    static constexpr float RetryFadeSeconds = 0.18f;

    // Shows `message` on the status line and `value` (a fraction, clamped to 0..1; NaN counts as 0)
    // on the bar and as a whole percentage.
    void SetStatus(const std::string& message, float value);

    // Shows the retry panel with `title` and `message` (and `title` on the status line at 0) and
    // ends once the retry button has been tapped after the wait began, hiding the panel. A
    // routine: its first step runs when the caller starts waiting for it, and it lasts at least one
    // frame.
    Platform::Routine WaitForRetry(std::string title, std::string message);

    // Registers the view as the scene component type "BootView" with its fields.
    static void RegisterSceneType(Platform::SceneTypes& types);

    // Read-only looks at the elements the scene gave, for tools that report the screen in words (the
    // headless runner prints what the player sees); none where the scene gave none or it is gone.
    const Platform::TextElement* StatusLine() const { return status_.Get(); }
    const Platform::TextElement* PercentageText() const { return percentage_.Get(); }
    const Platform::Slider* ProgressBar() const { return progress_.Get(); }
    const Platform::SceneObject* RetryPanel() const { return retryPanel_.Get(); }
    const Platform::CanvasGroup* RetryGroup() const { return retryGroup_.Get(); }
    const Platform::TextElement* RetryTitle() const { return retryTitle_.Get(); }
    const Platform::TextElement* RetryMessage() const { return retryMessage_.Get(); }
    const Platform::TextElement* RetryLabel() const { return retryLabel_.Get(); }
    const Platform::Button* RetryButton() const { return retryButton_.Get(); }

protected:
    void OnCreate() override;
    void OnFrame() override;

private:
    friend struct Testing::BootViewAccess;
    static Platform::Routine RetryWait(Platform::Handle<BootView> view, std::string title,
                                       std::string message);

    // Scene fields.
    Platform::Handle<Platform::TextElement> status_;
    Platform::Handle<Platform::TextElement> percentage_;
    Platform::Handle<Platform::Slider> progress_;
    std::string percentageFormat_ = DefaultPercentageFormat;
    Platform::Handle<Platform::SceneObject> retryPanel_;
    Platform::Handle<Platform::CanvasGroup> retryGroup_;
    Platform::Handle<Platform::TextElement> retryTitle_;
    Platform::Handle<Platform::TextElement> retryMessage_;
    Platform::Handle<Platform::Button> retryButton_;
    Platform::Handle<Platform::TextElement> retryLabel_;

    // Run-time state.
    bool retryRequested_ = false;
    float retryShownAt_ = 0;  // unscaled time, as a 32-bit float
};

}  // namespace Quillfen::Boot
