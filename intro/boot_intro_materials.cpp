// The intro's run-time material copies. The shine band, the exit split and the impact light are
// shader values that change every frame; they go on copies of the scene's two materials, so that
// the scene's own materials (shared by every piece that wears them) never change. Each copy is made
// once when first needed, reused until it is taken off, and destroyed when taken off; taking a copy
// off puts `lightMaterial` or `coverMaterial` back on its pieces.
#include <algorithm>
#include <string>

#include "intro/boot_intro.h"
#include "intro/boot_intro_vectors.h"
#include "platform/engine/transform.h"

namespace Quillfen::Boot {

using Platform::Material;
using Platform::Vector3;
using Platform::Vector4;

namespace {

// A copy of `source` named `name`, kept out of saved data: the engine neither saves it nor unloads
// it among the assets that nothing references.
Material& CopyOf(const Platform::Handle<Material>& source, const char* field, const std::string& suffix) {
    const Material* from = source.Get();
    if (!from) throw Platform::InvalidOperationFailure(std::string("BootIntro: ") + field + " is missing.");
    Material& copy = Material::Copy(*from);
    copy.SetName(from->Name() + suffix);
    copy.SetKeptOutOfSavedData(true);
    return copy;
}

}  // namespace

Material& BootIntro::ReflexMaterial() {
    if (Material* existing = reflexInstance.Get()) return *existing;
    Material& copy = CopyOf(lightMaterial, "lightMaterial", " (reflex)");
    reflexInstance = Ref<Material>(copy);
    copy.SetFloat("_BandSpace", 0);
    copy.SetVector("_BandAxis", Vector4{CutNormal.x, CutNormal.y, logoSize.x, logoSize.y});
    Required(reflex, "reflex").SetMaterial(reflexInstance);
    return copy;
}

void BootIntro::DropReflexMaterial() {
    if (!reflexInstance.Exists()) return;
    Required(reflex, "reflex").SetMaterial(lightMaterial);
    DestroyInstance(reflexInstance);
}

Material& BootIntro::ExitMaterial(const Ref<Material>& source, const std::string& side) {
    Material& copy = CopyOf(source, "exit material source", " (exit " + side + ")");
    copy.SetFloat("_BandSpace", 1);
    copy.SetVector("_BandAxis", Vector4{CutNormal.x, CutNormal.y, 0, 0});
    return copy;
}

void BootIntro::UseExitMaterials(bool on) {
    if (on && !exitInstances) {
        // Both sources are checked before the first copy, so that a missing one leaves no copy that
        // nothing holds.
        Required(coverMaterial, "coverMaterial");
        Required(lightMaterial, "lightMaterial");
        std::array<Ref<Material>, 4> made;
        made[0] = Ref<Material>(ExitMaterial(coverMaterial, "A"));
        made[1] = Ref<Material>(ExitMaterial(coverMaterial, "B"));
        made[2] = Ref<Material>(ExitMaterial(lightMaterial, "A"));
        made[3] = Ref<Material>(ExitMaterial(lightMaterial, "B"));
        exitInstances = made;
        // A copy destroyed from outside leaves its pieces as they are.
        if (Material* copy = made[0].Get()) Assign(exitCoverA, *copy);
        if (Material* copy = made[1].Get()) Assign(exitCoverB, *copy);
        if (Material* copy = made[2].Get()) Assign(exitLightA, *copy);
        if (Material* copy = made[3].Get()) Assign(exitLightB, *copy);
    } else if (!on && exitInstances) {
        Material& cover = Required(coverMaterial, "coverMaterial");
        Material& light = Required(lightMaterial, "lightMaterial");
        Assign(exitCoverA, cover);
        Assign(exitCoverB, cover);
        Assign(exitLightA, light);
        Assign(exitLightB, light);
        for (Ref<Material>& copy : *exitInstances) DestroyInstance(copy);
        exitInstances.reset();
    }
}

Material& BootIntro::LitMaterial(const Ref<Material>& source, const std::string& label) {
    Material& copy = CopyOf(source, "lit material source", " (" + label + ")");
    copy.EnableKeyword("BOOT_INTRO_LIT");
    copy.SetTexture("_GlowTex", Required(impactGlow, "impactGlow").GetTexture());
    return copy;
}

std::vector<BootIntro::Ref<BootIntro::Graphic>> BootIntro::OverGlowPieces() const {
    std::vector<Ref<Graphic>> pieces{cutLine, cutHead, slit, aura, ring};
    pieces.insert(pieces.end(), cutSparkImages.begin(), cutSparkImages.end());
    pieces.insert(pieces.end(), hitSparkImages.begin(), hitSparkImages.end());
    std::erase_if(pieces, [](const Ref<Graphic>& piece) { return !piece.Exists(); });
    return pieces;
}

void BootIntro::LightOverGlow(float glowAlpha, float ringAlpha, float seamAlpha) {
    const bool lit = std::max(std::max(ringAlpha, seamAlpha), glowAlpha) > 0.0001f;
    if (!overGlow) overGlow = OverGlowPieces();

    if (glowAlpha > 0.0001f) {
        if (!overGlowInstance.Exists()) {
            Material& copy = LitMaterial(lightMaterial, "over glow");
            overGlowInstance = Ref<Material>(copy);
            Assign(*overGlow, copy);
        }
    } else if (overGlowInstance.Exists()) {
        Assign(*overGlow, Required(lightMaterial, "lightMaterial"));
        DestroyInstance(overGlowInstance);
    }

    if (lit) {
        if (!litLogoInstance.Exists()) {
            Material& copy = LitMaterial(coverMaterial, "lit");
            litLogoInstance = Ref<Material>(copy);
            copy.SetFloat("_BandSpace", 0);
            copy.SetVector("_Band", Vector4{0, 0, 0, 1});
            copy.SetVector("_BandAxis", Vector4{CutNormal.x, CutNormal.y, logoSize.x, logoSize.y});
            copy.SetTexture("_SeamTex", Required(seamA, "seamA").GetTexture());
            copy.SetTexture("_RingTex", Required(ring, "ring").GetTexture());
            Required(logo, "logo").SetMaterial(litLogoInstance);
        }
        const Vector4 glowUV = TextureFromCanvas(Required(impactGlow, "impactGlow"));
        const Vector4 glowTone = Tone(Required(impactGlow, "impactGlow"), glowAlpha, 1);
        if (Material* overGlowCopy = overGlowInstance.Get()) {
            overGlowCopy->SetVector("_GlowUV", glowUV);
            overGlowCopy->SetVector("_GlowColor", glowTone);
        }
        Material& litLogo = *litLogoInstance.Get();
        litLogo.SetVector("_GlowUV", glowUV);
        litLogo.SetVector("_GlowColor", glowTone);
        RawImage& ringPiece = Required(ring, "ring");
        litLogo.SetVector("_RingUV", TextureFromCanvas(ringPiece));
        litLogo.SetVector("_RingColor", Tone(ringPiece, ringAlpha, ringScale));
        RawImage& seamPiece = Required(seamA, "seamA");
        const Vector4 seamTone = Tone(seamPiece, seamAlpha, 1);
        // The seam's band as the seam shows it now; a seam without a material reads the default.
        const Material* seamMaterial = seamPiece.GetMaterial().Get();
        const float seamBand = seamMaterial ? seamMaterial->GetVector("_Band").y : 0.0f;
        litLogo.SetVector("_SeamColor",
                          Vector4{seamTone.x, seamTone.y, seamTone.z, std::max(0.001f, seamBand)});
    } else if (litLogoInstance.Exists()) {
        Required(logo, "logo").SetMaterial(coverMaterial);
        DestroyInstance(litLogoInstance);
    }
}

Vector4 BootIntro::TextureFromCanvas(Graphic& piece) const {
    Platform::RectangleTransform* own = piece.Rectangle();
    if (!own) throw Platform::InvalidOperationFailure("BootIntro: a lit piece has no rectangle transform.");
    Platform::RectangleTransform& space = Required(canvas, "canvas").Rectangle();
    const Platform::Rect r = own->GetRect();
    // The centre as a point and the size as a vector, each from the piece's space through the world
    // into the canvas's space.
    const Vector3 c = space.InverseTransformPoint(
        own->TransformPoint(Vector3{r.x + r.width * 0.5f, r.y + r.height * 0.5f, 0}));
    const Vector3 z = space.InverseTransformVector(own->TransformVector(Vector3{r.width, r.height, 0}));
    const float w = std::max(std::fabs(z.x), 0.001f);
    const float h = std::max(std::fabs(z.y), 0.001f);
    return Vector4{1 / w, 1 / h, 0.5f - c.x / w, 0.5f - c.y / h};
}

Vector4 BootIntro::Tone(const Graphic& piece, float alpha, float textureScale) {
    const Platform::Color k = piece.GetColor();
    const float m = std::min(alpha * textureScale * 0.5f, 1.0f) * 2 * k.a;
    return Vector4{k.r * m, k.g * m, k.b * m, 0};
}

void BootIntro::DestroyInstance(Ref<Material>& material) {
    Material* target = material.Get();
    if (!target) return;
    Material::Destroy(*target);
    material = Ref<Material>();
}

}  // namespace Quillfen::Boot
