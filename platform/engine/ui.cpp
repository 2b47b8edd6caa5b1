/*
 * Lays out user-interface rectangles, keeps slider fills in step with their values, and flattens
 * the canvases into one drawing order. Layout is worked out afresh on request: a rectangle's size
 * and position come from its anchors, pivot and offsets against its parent's rectangle, up to the
 * screen. The drawing order pairs the resulting maps and rectangles with combined alphas. A tap
 * rebuilds that order, searches it from the top down, then climbs from the element hit to the
 * nearest enabled press handler.
 */
#include "platform/engine/ui.h"

#include <algorithm>
#include <cmath>

#include "platform/system/log.h"

namespace Quillfen::Boot::Platform {

// --- RectangleTransform ---

bool RectangleTransform::IsScreenSized() const {
    // A canvas under a parent object does not count: it is laid out by its anchors like any other
    // rectangle.
    return !Object().Parent() && Object().FindComponent<Canvas>() != nullptr;
}

Rect RectangleTransform::ParentRect() const {
    if (SceneObject* parent = Object().Parent())
        if (auto* rectangle = dynamic_cast<RectangleTransform*>(&parent->GetTransform()))
            return rectangle->GetRect();
    // Without a parent, or under one with a plain transform, the whole screen stands in, with its
    // origin at the bottom left corner.
    const Engine& engine = Object().GetEngine();
    return {0, 0, float(engine.ScreenWidth()), float(engine.ScreenHeight())};
}

Vector2 RectangleTransform::Size() const {
    if (IsScreenSized()) {
        const Engine& engine = Object().GetEngine();
        return {float(engine.ScreenWidth()), float(engine.ScreenHeight())};
    }
    // The anchors' span of the parent plus the size delta: a parent 800 wide, anchors 0.25 and
    // 0.75 and a delta of 20 give 420. With equal anchors the delta is the size itself.
    const Rect parent = ParentRect();
    return {parent.width * (anchorMax_.x - anchorMin_.x) + sizeDelta_.x,
            parent.height * (anchorMax_.y - anchorMin_.y) + sizeDelta_.y};
}

Rect RectangleTransform::GetRect() const {
    const Vector2 size = Size();
    const Vector2 pivot = IsScreenSized() ? Vector2{0.5f, 0.5f} : pivot_;
    // The pivot is the origin of the element's own space: a width of 200 with pivot 0.5 runs from
    // -100 to 100.
    return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
}

namespace {
// The point of the parent's rectangle that the anchored position counts from: the place within the
// anchors' span at the pivot's fractions.
Vector2 AnchorReference(const Rect& parent, Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot) {
    // For a parent from x = -400, 800 wide, with anchors 0 and 0.5 and pivot 0.5, the reference is
    // -400 + 800 × 0.25 = -200.
    return {parent.x + parent.width * (anchorMin.x + (anchorMax.x - anchorMin.x) * pivot.x),
            parent.y + parent.height * (anchorMin.y + (anchorMax.y - anchorMin.y) * pivot.y)};
}
}  // namespace

Vector2 RectangleTransform::AnchoredPosition() const {
    if (IsScreenSized()) return {};
    return anchoredPosition_;
}

void RectangleTransform::SetAnchoredPosition(Vector2 position) {
    anchoredPosition_ = position;
}

Vector3 RectangleTransform::LocalPosition() const {
    if (IsScreenSized()) {
        const Engine& engine = Object().GetEngine();
        // The middle of the screen matches the fixed pivot of 0.5 in GetRect, so an unscaled,
        // unrotated canvas covers the screen exactly and world units are screen pixels.
        return {float(engine.ScreenWidth()) * 0.5f, float(engine.ScreenHeight()) * 0.5f, z_};
    }
    const Vector2 reference = AnchorReference(ParentRect(), anchorMin_, anchorMax_, pivot_);
    return {reference.x + anchoredPosition_.x, reference.y + anchoredPosition_.y, z_};
}

// The inverse of LocalPosition. A screen-sized canvas takes the depth alone. For others the offset
// is stored, not the position, so a later change of anchors, pivot or parent size moves the
// element.
void RectangleTransform::SetLocalPosition(Vector3 position) {
    z_ = position.z;
    if (IsScreenSized()) return;
    const Vector2 reference = AnchorReference(ParentRect(), anchorMin_, anchorMax_, pivot_);
    anchoredPosition_ = {position.x - reference.x, position.y - reference.y};
}

// --- Canvas, Graphic ---

RectangleTransform& Canvas::Rectangle() const {
    auto* rectangle = dynamic_cast<RectangleTransform*>(&GetTransform());
    if (!rectangle) throw InvalidOperationFailure("A canvas needs a user-interface object.");
    return *rectangle;
}

// Several graphics on one object share a single renderer, and with it its alpha and culling.
void Graphic::OnAdded() {
    if (!Object().FindComponent<ElementRenderer>()) Object().AddComponent<ElementRenderer>();
}

ElementRenderer& Graphic::Renderer() const {
    if (ElementRenderer* renderer = Object().FindComponent<ElementRenderer>()) return *renderer;
    return Object().AddComponent<ElementRenderer>();
}

RectangleTransform* Graphic::Rectangle() const {
    return dynamic_cast<RectangleTransform*>(&GetTransform());
}

// --- Slider, Button ---

void Slider::SetRange(float min, float max) {
    min_ = min;
    max_ = max;
    // Setting the value again clamps it to the new range: 8 becomes 5 when the range shrinks to 0
    // to 5.
    SetValue(value_);
}

void Slider::SetValue(float value) {
    // The ends may be given in reverse, but std::clamp needs them in order. It would also let NaN
    // through, so NaN becomes the low end.
    const float low = std::min(min_, max_);
    const float high = std::max(min_, max_);
    value_ = std::isnan(value) ? low : std::clamp(value, low, high);
    UpdateFill();
}

float Slider::NormalizedValue() const {
    if (max_ == min_) return 0;
    // A reversed range works too: from 10 to 0, the value 7.5 gives -2.5 / -10 = 0.25.
    return std::clamp((value_ - min_) / (max_ - min_), 0.0f, 1.0f);
}

void Slider::SetFill(Handle<RectangleTransform> fill) {
    fill_ = std::move(fill);
    UpdateFill();
}

// Stretches the fill through its horizontal anchors, from its parent's left edge to the value's
// fraction; the vertical anchors and offsets stay as they are.
void Slider::UpdateFill() {
    RectangleTransform* fill = fill_.Get();
    if (!fill) return;
    fill->SetAnchorMin({0, fill->AnchorMin().y});
    fill->SetAnchorMax({NormalizedValue(), fill->AnchorMax().y});
}

void Slider::OnPress(const PressEvent& press) {
    if (!interactable_) return;
    auto* rectangle = dynamic_cast<RectangleTransform*>(&GetTransform());
    if (!rectangle) return;
    const Rect rect = rectangle->GetRect();
    if (rect.width <= 0) return;
    const Vector3 local = rectangle->InverseTransformPoint({press.screenPoint.x, press.screenPoint.y, 0});
    // With a rectangle from -100, 200 wide, a press at local x 50 is 0.75 of the way, so a range
    // of 0 to 10 gets 7.5. The clamp covers presses beyond the edges, as on a child that sticks
    // out.
    SetValue(min_ + std::clamp((local.x - rect.x) / rect.width, 0.0f, 1.0f) * (max_ - min_));
}

void Button::OnPress(const PressEvent&) {
    if (!interactable_) return;
    // A copy: a listener may add listeners.
    const std::vector<std::function<void()>> listeners = listeners_;
    for (const auto& listener : listeners) listener();
}

// --- Drawing order and taps ---

namespace UserInterface {

namespace {

bool IsOn(const Component& component) {
    return component.Enabled();
}

// Visits an object before its children, so children draw over their parent and later siblings over
// earlier ones. An early return drops the whole subtree. Group alphas multiply on the way down:
// 0.5 inside 0.5 gives 0.25.
void Collect(const SceneObject& object, float groupAlpha, bool takesTaps, std::vector<PlacedGraphic>& out) {
    if (!object.ActiveSetting()) return;
    // A nested canvas that is switched off hides what lies on it.
    for (const Canvas* canvas : object.FindComponents<Canvas>())
        if (!IsOn(*canvas)) return;
    float alpha = groupAlpha;
    for (const CanvasGroup* group : object.FindComponents<CanvasGroup>())
        if (IsOn(*group)) alpha *= group->Alpha();

    for (Graphic* graphic : object.FindComponents<Graphic>()) {
        if (!IsOn(*graphic)) continue;
        const RectangleTransform* rectangle = graphic->Rectangle();
        if (!rectangle) continue;
        const ElementRenderer* renderer = object.FindComponent<ElementRenderer>();
        // Culling and the renderer's alpha affect this object's own graphics; its children are
        // still visited and inherit the group alpha alone.
        if (renderer && renderer->Cull()) continue;
        const float rendererAlpha = renderer ? renderer->Alpha() : 1.0f;
        out.push_back({graphic, rectangle->LocalToWorld(), rectangle->GetRect(),
                       graphic->GetColor().a * rendererAlpha * alpha, takesTaps && graphic->IsTapTarget()});
    }
    for (const SceneObject* child : object.Children()) Collect(*child, alpha, takesTaps, out);
}

}  // namespace

std::vector<PlacedGraphic> DrawOrder(const Engine& engine) {
    struct Root {
        const SceneObject* object;
        int sortOrder;
        bool takesTaps;
    };
    std::vector<Root> roots;
    for (const SceneObject* object : engine.RootObjects()) {
        const Canvas* canvas = object->FindComponent<Canvas>();
        // Drawing starts at root objects that carry an enabled canvas; a canvas below a root
        // without one is not reached.
        if (!canvas || !object->ActiveSetting() || !IsOn(*canvas)) continue;
        bool takesTaps = false;
        for (const Raycaster* raycaster : object->FindComponents<Raycaster>()) takesTaps |= IsOn(*raycaster);
        roots.push_back({object, canvas->SortOrder(), takesTaps});
    }
    // Stable, so canvases of equal sort order keep the engine's order of root objects.
    std::stable_sort(roots.begin(), roots.end(),
                     [](const Root& a, const Root& b) { return a.sortOrder < b.sortOrder; });
    std::vector<PlacedGraphic> placed;
    for (const Root& root : roots) Collect(*root.object, 1.0f, root.takesTaps, placed);
    return placed;
}

TapOutcome Tap(Engine& engine, Vector2 screenPoint) {
    TapOutcome outcome;
    const std::vector<PlacedGraphic> placed = DrawOrder(engine);
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        // An element that takes no taps lets them through to what lies beneath. Alpha plays no
        // part in the search.
        if (!it->tappable) continue;
        const Vector3 local = it->toScreen.Inverse().Point({screenPoint.x, screenPoint.y, 0});
        if (!it->rect.Contains({local.x, local.y})) continue;
        outcome.hit = it->graphic;
        break;
    }
    if (!outcome.hit) return outcome;

    // The nearest enabled handler ends the climb even if it then ignores the press, as a button
    // that is not interactable does, so handlers further up are not tried.
    for (SceneObject* object = &outcome.hit->Object(); object && !outcome.handler; object = object->Parent())
        for (Component* component : object->FindComponents<Component>())
            if (auto* handler = dynamic_cast<PressHandler*>(component);
                handler && component->IsActiveAndEnabled()) {
                outcome.handler = handler;
                break;
            }
    if (!outcome.handler) return outcome;
    // A press handler's fault is the app's, as a fault in a component's engine call would be: it is
    // logged and the app goes on.
    try {
        outcome.handler->OnPress({screenPoint, Handle<Graphic>(*outcome.hit)});
    } catch (...) {
        Log::Exception(std::current_exception());
    }
    return outcome;
}

}  // namespace UserInterface

}  // namespace Quillfen::Boot::Platform
