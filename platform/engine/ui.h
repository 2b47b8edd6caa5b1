// The user-interface layer: canvases on the screen, rectangle transforms, graphics (text elements,
// images, raw images) with their renderers, canvas groups, sliders, buttons, the raycaster, and taps.
// Plain objects in memory: tests read every property back, and the screen picture
// (platform/engine/screen_picture.h) draws them.
//
// One origin convention for everything in this layer, written down here once:
//   - screen points, world positions of user-interface objects and canvas units are pixels of the
//     screen with (0, 0) at its lower left corner and y pointing up;
//   - rectangles (Rect) give their lower left corner, then width and height;
//   - a sprite's rectangle is in pixels of its texture, (0, 0) at the texture's lower left corner;
//   - a UV rectangle is in fractions of the texture, (0, 0) at its lower left, (1, 1) upper right;
//   - textures keep their rows bottom row first (platform/engine/texture.h);
//   - the screen picture turns this round only when it writes its PNG (top row first).
//
// Layout: a canvas on a root object covers the whole screen: its rectangle is the screen's size and
// its pivot the screen's centre. Below it, each RectangleTransform places its rectangle against its
// parent's rectangle with anchors, pivot, anchored position and a size relative to the anchors, as
// a scene editor lays elements out; there is no layout engine beyond that.
//
// Drawing order (which is also the order of hit-testing, from the top down): canvases on root
// objects by their sort order, ties in root sibling order; inside a canvas, depth first in sibling
// order, an object's graphics before its children. An element is drawn when its object is active,
// its graphic enabled and its renderer not culled, under canvases that are enabled.
//
// Taps (UserInterface::Tap): the press at a screen point goes to the topmost graphic that contains
// it, is a tap target, is active and enabled and not culled, on a canvas that is enabled with its
// raycaster on. The press is delivered to the nearest press handler (active and enabled) on that
// graphic's object or its parents; a button is such a handler, so its click comes from a press on
// its graphic or on anything drawn inside it (its label). Taps are delivered when they are made;
// the runner and tests make them between frames, as the player's touches arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/geometry.h"
#include "platform/engine/texture.h"
#include "platform/engine/transform.h"

namespace Quillfen::Boot::Platform {

// The material of a graphic belongs to the materials unit; graphics only hold and hand it back.
class Material;

// A transform with a rectangle, laid out against the parent's rectangle. For a root canvas the
// screen decides the rectangle (the layout values are ignored there).
class RectangleTransform : public Transform {
public:
    Vector2 AnchorMin() const { return anchorMin_; }
    Vector2 AnchorMax() const { return anchorMax_; }
    Vector2 Pivot() const { return pivot_; }
    void SetAnchorMin(Vector2 anchor) { anchorMin_ = anchor; }
    void SetAnchorMax(Vector2 anchor) { anchorMax_ = anchor; }
    void SetPivot(Vector2 pivot) { pivot_ = pivot; }

    // The pivot's place relative to the anchors' reference point in the parent's rectangle.
    Vector2 AnchoredPosition() const;
    void SetAnchoredPosition(Vector2 position);
    // The rectangle's size relative to the anchors: what it adds to the anchors' span in the
    // parent's rectangle (the full size when both anchors coincide).
    Vector2 SizeDelta() const { return sizeDelta_; }
    void SetSizeDelta(Vector2 size) { sizeDelta_ = size; }

    // The rectangle in this transform's own space: its lower left corner relative to the pivot,
    // then its width and height.
    Rect GetRect() const;
    Vector2 Size() const;
    // Whether the screen lays this rectangle out (a canvas on a root object).
    bool IsScreenSized() const;

    // The local position follows the layout: x and y come from the anchored position and the
    // parent's rectangle, z is kept as it is. Setting it sets the anchored position to match.
    Vector3 LocalPosition() const override;
    void SetLocalPosition(Vector3 position) override;

    // The rectangle of the parent (or the screen's, for an object without a parent rectangle), in
    // the parent's space.
    Rect ParentRect() const;

protected:
    friend class Engine;
    RectangleTransform() = default;

private:
    Vector2 anchorMin_{0.5f, 0.5f};
    Vector2 anchorMax_{0.5f, 0.5f};
    Vector2 pivot_{0.5f, 0.5f};
    Vector2 anchoredPosition_;
    Vector2 sizeDelta_{100, 100};
    float z_ = 0;
};

// A surface on the screen that holds user-interface elements. Switched off (SetEnabled(false)), it
// draws nothing and takes no taps.
class Canvas : public Component {
public:
    int SortOrder() const { return sortOrder_; }
    void SetSortOrder(int order) { sortOrder_ = order; }
    // The canvas's rectangle transform (a canvas lives on a user-interface object).
    RectangleTransform& Rectangle() const;

private:
    int sortOrder_ = 0;
};

// Lets a canvas take taps; switched off, the canvas's elements take none.
class Raycaster : public Component {};

// Fades everything on its object and below: each element's alpha is multiplied by the alpha of
// every canvas group on its object and its parents.
class CanvasGroup : public Component {
public:
    float Alpha() const { return alpha_; }
    void SetAlpha(float alpha) { alpha_ = alpha; }

private:
    float alpha_ = 1;
};

// What an element gives the screen: its alpha and whether it is culled (not drawn, not tapped).
class ElementRenderer : public Component {
public:
    float Alpha() const { return alpha_; }
    void SetAlpha(float alpha) { alpha_ = alpha; }
    bool Cull() const { return cull_; }
    // Changes only the flag; whoever changes it tells the graphic (Graphic::OnCullingChanged).
    void SetCull(bool cull) { cull_ = cull; }

private:
    float alpha_ = 1;
    bool cull_ = false;
};

// An element that is drawn: a colour, a material and whether it takes taps. Adding a graphic adds
// an ElementRenderer to its object when there is none. Graphics live on user-interface objects
// (TransformKind::Rectangle); on another object they have no rectangle and draw nothing.
class Graphic : public Component {
public:
    Color GetColor() const { return color_; }
    void SetColor(Color color) { color_ = color; }
    Handle<Material> GetMaterial() const { return material_; }
    void SetMaterial(Handle<Material> material) { material_ = std::move(material); }
    bool IsTapTarget() const { return tapTarget_; }
    void SetTapTarget(bool tapTarget) { tapTarget_ = tapTarget; }

    ElementRenderer& Renderer() const;
    // The rectangle transform of the graphic's object; none on an object without one.
    RectangleTransform* Rectangle() const;

    // The notice that the renderer's culling changed; counted so that tests see it given.
    void OnCullingChanged() { ++cullingNotices_; }
    int CullingNotices() const { return cullingNotices_; }

protected:
    Graphic() = default;
    void OnAdded() override;

private:
    Color color_;
    Handle<Material> material_;
    bool tapTarget_ = true;
    int cullingNotices_ = 0;
};

enum class TextAlignment { Left, Center, Right };

// A line of text in its rectangle, drawn in the graphic's colour.
class TextElement : public Graphic {
public:
    const std::string& Text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }
    float FontSize() const { return fontSize_; }
    void SetFontSize(float size) { fontSize_ = size; }
    TextAlignment Alignment() const { return alignment_; }
    void SetAlignment(TextAlignment alignment) { alignment_ = alignment; }

private:
    std::string text_;
    float fontSize_ = 32;
    TextAlignment alignment_ = TextAlignment::Center;
};

// A picture cut out of a texture: the texture and a rectangle in it, in pixels. Empty when it has
// no texture.
struct Sprite {
    Handle<Texture> texture;
    Rect rect;

    bool IsEmpty() const { return texture.IsNone(); }
    // The whole texture.
    static Sprite Whole(Texture& texture) {
        return {Handle<Texture>(texture), {0, 0, float(texture.Width()), float(texture.Height())}};
    }
};

// Shows a sprite stretched over its rectangle, tinted by its colour. Without a sprite it is a plain
// rectangle of its colour; a sprite whose texture has been destroyed draws nothing.
class Image : public Graphic {
public:
    const Sprite& GetSprite() const { return sprite_; }
    void SetSprite(Sprite sprite) { sprite_ = std::move(sprite); }

private:
    Sprite sprite_;
};

// Shows the part of a texture that its UV rectangle names, stretched over its rectangle and tinted
// by its colour. Without a texture it is a plain rectangle of its colour; a destroyed texture draws
// nothing.
class RawImage : public Graphic {
public:
    const Handle<Texture>& GetTexture() const { return texture_; }
    void SetTexture(Handle<Texture> texture) { texture_ = std::move(texture); }
    Rect UvRect() const { return uvRect_; }
    void SetUvRect(Rect uv) { uvRect_ = uv; }

private:
    Handle<Texture> texture_;
    Rect uvRect_{0, 0, 1, 1};
};

struct PressEvent {
    Vector2 screenPoint;
    Handle<Graphic> target;  // the graphic that was hit
};

// Takes presses: a component that also derives from PressHandler receives the presses of the
// graphics on its object and below (the nearest handler wins).
class PressHandler {
public:
    virtual ~PressHandler() = default;
    virtual void OnPress(const PressEvent& press) = 0;
};

// A bar with a value in a range. Its fill (a rectangle transform, usually a child) is stretched from
// the bar's left edge to the value's place. Interactable, a press on it moves the value to the
// pressed place; not interactable, it takes the press and ignores it.
class Slider : public Component, public PressHandler {
public:
    float MinValue() const { return min_; }
    float MaxValue() const { return max_; }
    // Also brings the value into the new range.
    void SetRange(float min, float max);
    float Value() const { return value_; }
    // Clamped to the range.
    void SetValue(float value);
    // The value as a fraction of the range (0 when the range is empty).
    float NormalizedValue() const;
    bool IsInteractable() const { return interactable_; }
    void SetInteractable(bool interactable) { interactable_ = interactable; }
    const Handle<RectangleTransform>& Fill() const { return fill_; }
    void SetFill(Handle<RectangleTransform> fill);

    void OnPress(const PressEvent& press) override;

private:
    void UpdateFill();
    float min_ = 0;
    float max_ = 1;
    float value_ = 0;
    bool interactable_ = true;
    Handle<RectangleTransform> fill_;
};

// Calls its click listeners, in the order they were added, when it is pressed while interactable.
class Button : public Component, public PressHandler {
public:
    bool IsInteractable() const { return interactable_; }
    void SetInteractable(bool interactable) { interactable_ = interactable; }
    void AddClickListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
    std::size_t ClickListenerCount() const { return listeners_.size(); }

    void OnPress(const PressEvent& press) override;

private:
    bool interactable_ = true;
    std::vector<std::function<void()>> listeners_;
};

namespace UserInterface {

// Everything a graphic needs to be drawn or hit, as of now.
struct PlacedGraphic {
    Graphic* graphic;
    Matrix4 toScreen;  // from the graphic's own space to screen points
    Rect rect;         // the graphic's rectangle in its own space
    float alpha;       // colour alpha × renderer alpha × the canvas groups above it
    bool tappable;     // a tap target on a canvas that takes taps now
};

// The graphics that are drawn, in drawing order (the last one on top).
std::vector<PlacedGraphic> DrawOrder(const Engine& engine);

struct TapOutcome {
    Graphic* hit = nullptr;           // the graphic that took the press, if any
    PressHandler* handler = nullptr;  // where the press went, if anywhere
};

// A press at a screen point, delivered at once (see the top of this file).
TapOutcome Tap(Engine& engine, Vector2 screenPoint);

}  // namespace UserInterface

}  // namespace Quillfen::Boot::Platform
