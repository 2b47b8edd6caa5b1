// A boot scene with a status view, written in the scene format, for the view's tests: every element
// of the view on one canvas of 400 × 800, with plain colours so that pictures can be probed.
//
// Where things are (screen points, lower left origin): the status line across y 700..740, the bar at
// (50, 600) 300 × 20 with its fill, the percentage right of it; the retry panel over (50, 200)
// 300 × 300 in red with its title, message and the button (100, 220) 200 × 60 with its label; a
// green footer, listed after the panel, over (0, 0) 400 × 230, so that it overlaps the panel's
// lower edge (not the button's centre) until the panel is moved last among its siblings.
#pragma once

#include <map>
#include <set>
#include <string>

#include "boot/boot_view.h"
#include "platform/engine/geometry.h"
#include "platform/engine/scene_format.h"

namespace Quillfen::Boot::Testing {

// The view's fields as the scene gives them (JSON values by field name).
std::map<std::string, std::string> BootViewSceneFields();

// The scene's text; `fields` are the view's fields (BootViewSceneFields, with some left out or
// changed).
std::string BootViewSceneText(const std::map<std::string, std::string>& fields = BootViewSceneFields());

// The registry with the user-interface types and the view.
Platform::SceneTypes& BootViewSceneTypes();

// The centre of an object's rectangle on the screen.
Platform::Vector2 ScreenCentre(const Platform::SceneObject& object);

}  // namespace Quillfen::Boot::Testing
