#include "boot/boot_view.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/culture.h"
#include "platform/engine/scene_format.h"
#include "platform/system/log.h"

namespace Quillfen::Boot {

namespace {
constexpr const char* PreparingText = "Preparando o jogo...";
constexpr const char* RetryLabelText = "Tentar novamente";
}  // namespace

void BootView::OnCreate() {
    // A format that cannot be formatted would fault on every status update and freeze the boot's
    // screen; it is refused once, here, in favour of the default.
    if (!Platform::IsValidCompositeFormat(percentageFormat_)) {
        Platform::Log::Warning("[Patch] The percentage format \"" + percentageFormat_ +
                               "\" is not a valid format with one argument; using \"" +
                               DefaultPercentageFormat + "\".");
        percentageFormat_ = DefaultPercentageFormat;
    }

    if (Platform::SceneObject* panel = retryPanel_.Get()) panel->SetActive(false);
    if (Platform::Button* button = retryButton_.Get()) {
        // The button may outlive the view (it is another object): the listener holds the view by
        // handle and does nothing once the view is gone.
        button->AddClickListener([view = Platform::Handle<BootView>(*this)] {
            if (BootView* live = view.Get()) live->retryRequested_ = true;
        });
    }
    if (Platform::Slider* bar = progress_.Get()) {
        bar->SetRange(0, 1);
        bar->SetInteractable(false);
    }
    SetStatus(PreparingText, 0);
}

void BootView::OnFrame() {
    Platform::SceneObject* panel = retryPanel_.Get();
    Platform::CanvasGroup* group = retryGroup_.Get();
    if (!panel || !group || !panel->ActiveSetting()) return;
    const float now = static_cast<float>(GetEngine().UnscaledTime());
    group->SetAlpha(std::clamp((now - retryShownAt_) / RetryFadeSeconds, 0.0f, 1.0f));
}

void BootView::SetStatus(const std::string& message, float value) {
    // NaN would pass the clamp and make the whole percentage undefined; it counts as nothing done.
    if (std::isnan(value)) value = 0;
    value = std::clamp(value, 0.0f, 1.0f);
    if (Platform::TextElement* line = status_.Get()) line->SetText(message);
    if (Platform::Slider* bar = progress_.Get()) bar->SetValue(value);
    if (Platform::TextElement* shown = percentage_.Get()) {
        // The product in single precision: 0.57f × 100 is 57 there, 56.99... in double.
        const float product = value * 100.0f;
        const auto whole = static_cast<std::int32_t>(std::floor(product));
        // Before the creation step has checked the scene's format, an invalid one is not used.
        const std::string& format = Platform::IsValidCompositeFormat(percentageFormat_)
                                        ? percentageFormat_
                                        : std::string(DefaultPercentageFormat);
        shown->SetText(Platform::FormatComposite(format, whole));
    }
}

Platform::Routine BootView::WaitForRetry(std::string title, std::string message) {
    return RetryWait(Platform::Handle<BootView>(*this), std::move(title), std::move(message));
}

Platform::Routine BootView::RetryWait(Platform::Handle<BootView> view, std::string title,
                                      std::string message) {
    // Runs in the caller's routine, which may outlive the view: every step reaches the view through
    // its handle.
    if (BootView* live = view.Get()) {
        live->retryRequested_ = false;
        live->SetStatus(title, 0);
        if (Platform::TextElement* text = live->retryTitle_.Get()) text->SetText(title);
        if (Platform::TextElement* text = live->retryMessage_.Get()) text->SetText(message);
        if (Platform::TextElement* text = live->retryLabel_.Get()) text->SetText(RetryLabelText);
        if (Platform::SceneObject* panel = live->retryPanel_.Get()) {
            live->retryShownAt_ = static_cast<float>(live->GetEngine().UnscaledTime());
            if (Platform::CanvasGroup* group = live->retryGroup_.Get()) group->SetAlpha(0);
            panel->SetActive(true);
            panel->MoveToLastSibling();
        }
    }
    for (;;) {
        if (BootView* live = view.Get(); live && live->retryRequested_) {
            if (Platform::SceneObject* panel = live->retryPanel_.Get()) panel->SetActive(false);
            co_return;
        }
        co_await Platform::NextFrame{};
    }
}

void BootView::RegisterSceneType(Platform::SceneTypes& types) {
    types.RegisterComponent<BootView>("BootView", [](BootView& view, const Platform::SceneFields& fields) {
        fields.Read("status", view.status_);
        fields.Read("percentage", view.percentage_);
        fields.Read("progress", view.progress_);
        fields.Read("percentageFormat", view.percentageFormat_);
        fields.Read("retryPanel", view.retryPanel_);
        fields.Read("retryGroup", view.retryGroup_);
        fields.Read("retryTitle", view.retryTitle_);
        fields.Read("retryMessage", view.retryMessage_);
        fields.Read("retryButton", view.retryButton_);
        fields.Read("retryLabel", view.retryLabel_);
    });
}

}  // namespace Quillfen::Boot
