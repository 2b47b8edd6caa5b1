/*
 * Defines Parsed before the destructor, since unique_ptr needs the complete type to delete it.
 */
#include "platform/scene_format.h"

namespace Quillfen::Boot::Platform {

struct SceneDocument::Parsed {};

SceneDocument::SceneDocument(std::unique_ptr<Parsed> parsed) : parsed_(std::move(parsed)) {}
SceneDocument::~SceneDocument() = default;

}  // namespace Quillfen::Boot::Platform
