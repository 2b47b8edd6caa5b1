/*
 * Turns the live boot scene into a PlayerView, a plain value that can be compared with another.
 * LookAtScreen brings the caller's SceneFinds up to date, then reads sounds, status view, retry
 * panel and intro through the pointers kept there. Those pointers are borrowed from the scene and
 * belong to the scene version they were found at, so the refresh has to come before any read.
 */
#include "tools/runner/player_view.h"

#include "boot/boot_loader.h"
#include "boot/boot_view.h"
#include "intro/boot_intro.h"
#include "platform/engine/audio.h"
#include "platform/engine/ui.h"

namespace Quillfen::Boot::Tools {

namespace {

std::string TextOf(const Platform::TextElement* element) {
    return element ? element->Text() : std::string();
}

// Whether a tap could reach the button now: it and its object are live, and it is interactable.
bool TakesTaps(const Platform::Button& button) {
    return button.IsActiveAndEnabled() && button.IsInteractable();
}

// With no default label a compiler can warn when a new phase has no case; a value outside the list
// falls through to "unknown".
std::string PhaseName(BootIntro::Phase phase) {
    switch (phase) {
        case BootIntro::Phase::Waiting:
            return "Waiting";
        case BootIntro::Phase::Playing:
            return "Playing";
        case BootIntro::Phase::Holding:
            return "Holding";
        case BootIntro::Phase::Exiting:
            return "Exiting";
        case BootIntro::Phase::Finished:
            return "Finished";
    }
    return "unknown";
}

Platform::Vector2 CentreOnScreen(const Platform::SceneObject& object) {
    const Platform::Transform& transform = object.GetTransform();
    if (const auto* rectangle = dynamic_cast<const Platform::RectangleTransform*>(&transform)) {
        // The rectangle is in the object's own space and need not be centred on its origin: x -50
        // and width 200 put the centre at 50, not 0. Using the origin could place the tap off the
        // middle.
        const Platform::Rect r = rectangle->GetRect();
        const Platform::Vector3 centre =
            rectangle->TransformPoint({r.x + r.width / 2, r.y + r.height / 2, 0});
        return {centre.x, centre.y};
    }
    const Platform::Vector3 place = transform.TransformPoint({0, 0, 0});
    return {place.x, place.y};
}

// Takes an object's own sources before those of its children, which gives the depth-first order of
// the joined clip names.
void AddSounds(const Platform::SceneObject& object, std::vector<const Platform::SoundSource*>& sounds) {
    for (const Platform::SoundSource* source : object.FindComponents<Platform::SoundSource>())
        sounds.push_back(source);
    for (const Platform::SceneObject* child : object.Children()) AddSounds(*child, sounds);
}

}  // namespace

void SceneFinds::Refresh(const Platform::Engine& engine) {
    // The version starts out empty and so equals no number: the first call walks the scene even at
    // version 0.
    if (version_ == engine.SceneVersion()) return;
    version_ = engine.SceneVersion();
    view_ = FindInScene<BootView>(engine);
    intro_ = FindInScene<BootIntro>(engine);
    driver_ = FindInScene<BootLoader>(engine);
    // AddSounds only appends, so without this each scene change would list sources twice and keep
    // old pointers.
    sounds_.clear();
    for (const Platform::SceneObject* root : engine.RootObjects()) AddSounds(*root, sounds_);
}

PlayerView LookAtScreen(const Platform::Engine& engine) {
    SceneFinds finds;
    return LookAtScreen(engine, finds);
}

PlayerView LookAtScreen(const Platform::Engine& engine, SceneFinds& finds) {
    finds.Refresh(engine);
    PlayerView view;
    // Comes before the early return below, so sounds are reported without a status view too.
    // Playing clips "a" and "b" give "a, b".
    for (const Platform::SoundSource* source : finds.Sounds())
        if (source->IsPlaying() && source->Clip())
            view.sounds += (view.sounds.empty() ? "" : ", ") + source->Clip()->Name();
    const BootView* bootView = finds.View();
    if (!bootView) return view;
    view.hasStatusView = true;
    view.status = TextOf(bootView->StatusLine());
    if (const Platform::Slider* bar = bootView->ProgressBar()) view.progress = bar->NormalizedValue();
    view.percentage = TextOf(bootView->PercentageText());

    const Platform::SceneObject* panel = bootView->RetryPanel();
    const Platform::Button* button = bootView->RetryButton();
    const bool buttonTakesTaps = button && TakesTaps(*button);
    // A scene without a panel shows its button on its own; the wait is open while the button is.
    view.retryOpen = panel ? panel->IsActive() : buttonTakesTaps;
    // The texts are copied only while the wait is open, so a change to a closed panel's texts
    // makes no difference between two views.
    if (view.retryOpen) {
        view.retryTitle = TextOf(bootView->RetryTitle());
        view.retryMessage = TextOf(bootView->RetryMessage());
        view.retryLabel = TextOf(bootView->RetryLabel());
        const Platform::CanvasGroup* group = bootView->RetryGroup();
        // An alpha of 0.99 still counts as fading.
        view.retryFadedIn = !group || group->Alpha() >= 1.0f;
        if (buttonTakesTaps) view.retryButton = CentreOnScreen(button->Object());
    }
    if (const BootIntro* intro = finds.Intro()) {
        view.introPhase = PhaseName(intro->CurrentPhase());
        view.introTime = intro->CurrentTime();
    }
    return view;
}

}  // namespace Quillfen::Boot::Tools
